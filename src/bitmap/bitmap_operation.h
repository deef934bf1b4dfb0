#pragma once

#include "bitmap/image_bitmap.h"
#include "core/root_object.h"

// Base of every operation that reads one bitmap and writes another. A concrete operation
// overrides exactly one of the two entries; each default is written in terms of the other.
class CBitmapOperation : public CRootObject {
 public:
  // Runs into a temporary bitmap and copies the result back.
  virtual void RunInPlace(CImageBitmap& bitmap);
  // Copies source into destination and runs there.
  virtual void RunInto(CImageBitmap& source, CImageBitmap& destination);

 protected:
  // Creating the destination would release the pixels being read, so an operation whose source
  // is its destination runs in place instead, through a temporary that the result then
  // replaces. Returns whether it did; otherwise the work is the caller's.
  bool RanThroughTemporary(CImageBitmap& source, CImageBitmap& destination);
};
