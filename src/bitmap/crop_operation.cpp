#include "bitmap/crop_operation.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

void CCropOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  const int bpp = source.BitsPerPixel();
  if (bpp != 8 && bpp != 32) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT, "Cropping needs 8 or 32 bits per pixel, not %d.", bpp);
  }
  // The component checks the rectangle first; checking again here keeps any other caller from
  // reading outside the rows.
  if (m_left < 0 || m_left >= m_right || m_right > source.Width() || m_top < 0 ||
      m_top >= m_bottom || m_bottom > source.Height()) {
    ReportFailureF(ERR_INTERNAL, "Crop rectangle %d..%d x %d..%d is not inside %d x %d.", m_left,
                   m_right, m_top, m_bottom, source.Width(), source.Height());
  }

  const int32_t width = m_right - m_left;
  const int32_t height = m_bottom - m_top;
  destination.Create(width, height, bpp, source.HasAlpha());
  const fw::BitmapLock readLock(source, true, false);
  const fw::BitmapLock writeLock(destination, false, true);
  const size_t pixelBytes = bpp / 8;
  for (int32_t y = 0; y < height; ++y) {
    fw::CheckTimeLimit();
    std::memcpy(destination.Row(y), source.Row(m_top + y) + pixelBytes * size_t(m_left),
                pixelBytes * size_t(width));
  }
  // Pixels of an 8-bit picture are colour table indexes: without the table they mean nothing.
  if (bpp == 8 && source.Palette() != nullptr) destination.SetPalette(source.Palette());
}
