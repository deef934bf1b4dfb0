#pragma once

#include <cstdint>

#include "bitmap/size_operation.h"

// Resizes a 32-bit picture with a Hamming-windowed sinc of the given support (the component's
// FastResize passes 0.5). Enlarging by more than twice leaves destination positions whose only
// source sample lies beyond the support: they get no weight and come out as 0 in all four bytes.
class CFastResizeOperation : public CSizeOperation {
 public:
  // Only stores its arguments; RunInto checks them.
  CFastResizeOperation(int32_t width, int32_t height, double support)
      : CSizeOperation(width, height), m_support(support) {}

  double Support() const { return m_support; }

  // As CResizeOperation::RunInto; a support that is not a finite number >= 0 fails with code 7.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;

 private:
  double m_support;
};
