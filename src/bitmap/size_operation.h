#pragma once

#include <cstdint>

#include "bitmap/bitmap_operation.h"

// Base of the operations that change a picture's size: it carries the target size. It runs
// nothing itself, so only its derived classes are made.
class CSizeOperation : public CBitmapOperation {
 public:
  int32_t TargetWidth() const { return m_width; }
  int32_t TargetHeight() const { return m_height; }

 protected:
  CSizeOperation(int32_t width, int32_t height) : m_width(width), m_height(height) {}

 private:
  int32_t m_width;
  int32_t m_height;
};
