#include "bitmap/blend_operation.h"

#include <algorithm>
#include <array>

#include "bitmap/operation_preconditions.h"

void CBlendOperation::RunInto(CImageBitmap&, CImageBitmap&) {}

void CBlendOperation::RunInPlace(CImageBitmap&) {}

void CBlendOperation::Blend(const CImageBitmap& source, CImageBitmap& destination) const {
  fw::RequireBitsPerPixel32(source, destination, "Blending");
  // Both products depend on one byte each, so two tables of 256 hold every result.
  const float a = m_opacity / 255.0f;
  const float rest = 1.0f - a;
  std::array<uint8_t, 256> fromSource{}, fromDestination{};
  for (int v = 0; v < 256; ++v) {
    fromSource[v] = static_cast<uint8_t>(static_cast<int>(a * static_cast<float>(v)));
    fromDestination[v] = static_cast<uint8_t>(static_cast<int>(rest * static_cast<float>(v)));
  }
  // The overlap, in destination coordinates; a source placed partly outside is cut, not read
  // or written out of bounds.
  const int64_t top = std::max<int64_t>(m_top, 0);
  const int64_t bottom = std::min<int64_t>(destination.Height(), int64_t{m_top} + source.Height());
  const int64_t left = std::max<int64_t>(m_left, 0);
  const int64_t right = std::min<int64_t>(destination.Width(), int64_t{m_left} + source.Width());
  if (top >= bottom || left >= right) return;

  const fw::BitmapLock readLock(source, true, false);
  const fw::BitmapLock writeLock(destination, true, true);
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* in = source.Row(static_cast<int32_t>(y - m_top)) + 4 * (left - m_left);
    uint8_t* out = destination.Row(static_cast<int32_t>(y)) + 4 * left;
    for (int64_t x = left; x < right; ++x, in += 4, out += 4) {
      for (int channel = 0; channel < 3; ++channel)
        out[channel] =
            static_cast<uint8_t>(fromSource[in[channel]] + fromDestination[out[channel]]);
    }
  }
}
