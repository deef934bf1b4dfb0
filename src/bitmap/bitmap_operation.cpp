#include "bitmap/bitmap_operation.h"

#include <typeinfo>

#include "bitmap/mem_bitmap.h"

void CBitmapOperation::RunInPlace(CImageBitmap& bitmap) {
  CMemBitmap temporary;
  RunInto(bitmap, temporary);
  // A plain heap bitmap takes the result's storage over instead of copying it: same geometry,
  // rows and colour table as CopyFrom would give, without a second pass over the picture. Only the
  // exact class qualifies, since a derived class may keep more state with its storage.
  if (typeid(bitmap) == typeid(CMemBitmap)) {
    static_cast<CMemBitmap&>(bitmap).SwapStorage(temporary);
  } else {
    bitmap.CopyFrom(temporary, 0);
  }
}

void CBitmapOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (&source != &destination) destination.CopyFrom(source, 0);
  RunInPlace(destination);
}

bool CBitmapOperation::RanThroughTemporary(CImageBitmap& source, CImageBitmap& destination) {
  if (&source != &destination) return false;
  RunInPlace(destination);
  return true;
}
