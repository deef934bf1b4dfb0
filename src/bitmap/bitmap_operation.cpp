#include "bitmap/bitmap_operation.h"

#include "bitmap/mem_bitmap.h"

void CBitmapOperation::RunInPlace(CImageBitmap& bitmap) {
  CMemBitmap temporary;
  RunInto(bitmap, temporary);
  bitmap.CopyFrom(temporary, 0);
}

void CBitmapOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (&source != &destination) destination.CopyFrom(source, 0);
  RunInPlace(destination);
}
