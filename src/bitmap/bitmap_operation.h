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
};
