#include "bitmap/thumbnail_resampler.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/box_shrink.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/operation_preconditions.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

namespace fw {
namespace {

// Beyond this many source pixels per destination pixel, a reduction first averages blocks of
// pixels (BoxShrink), leaving the kernel between half this and this: the kernel's window, and so
// its sums, stay bounded, and at such reductions a box of a thirty-second of the kernel's width
// changes nothing visible (libvips and Pillow reduce large factors the same way).
constexpr double kLargestKernelScale = 64;

void CheckStretch(SourceStretch stretch, int32_t size) {
  if (!std::isfinite(stretch.start) || !std::isfinite(stretch.end) ||
      !(stretch.end > stretch.start) || stretch.start < 0 || stretch.end > double(size)) {
    ReportFailureF(ERR_INTERNAL, "Resampling %g to %g of %d pixels is not possible.", stretch.start,
                   stretch.end, size);
  }
}

// The block side that brings `stretch`, spread over `size` pixels, within the kernel's scale.
int32_t ShrinkFactor(SourceStretch stretch, int32_t size) {
  const double scale = (stretch.end - stretch.start) / size;
  return scale > kLargestKernelScale ? static_cast<int32_t>(scale / (kLargestKernelScale / 2)) : 1;
}

SourceStretch Shrunk(SourceStretch stretch, int32_t factor) {
  return {stretch.start / factor, stretch.end / factor};
}

// Colours weighted by alpha, rounded: c * a / 255.
void Premultiply(const uint8_t* in, uint8_t* out, int32_t width) {
  for (size_t x = 0; x < size_t(width); ++x) {
    const uint32_t alpha = in[4 * x + 3];
    for (size_t c = 0; c < 3; ++c) out[4 * x + c] = uint8_t((in[4 * x + c] * alpha + 127) / 255);
    out[4 * x + 3] = uint8_t(alpha);
  }
}

// The colours back from their weighted form, rounded and held to 255; nothing where alpha is 0.
void Unpremultiply(uint8_t* row, int32_t width) {
  for (size_t x = 0; x < size_t(width); ++x) {
    uint8_t* pixel = row + 4 * x;
    const uint32_t alpha = pixel[3];
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t value = alpha == 0 ? 0 : (pixel[c] * 255u + alpha / 2) / alpha;
      pixel[c] = uint8_t(value < 255 ? value : 255);
    }
  }
}

// Rows of the intermediate picture, made on demand and kept while a window of the vertical pass
// may still need them. A window holds `taps` consecutive rows, so `taps` slots indexed by row
// modulo `taps` hold a whole window at once; as windows move down, each row is made once.
class IntermediateRows {
 public:
  IntermediateRows(const CImageBitmap& source, const LanczosWeights& horizontal, int32_t taps,
                   const ThumbnailRows& rows)
      : m_source(source),
        m_horizontal(horizontal),
        m_rows(rows),
        m_copy(horizontal.IsIdentity()),
        m_weighted(source.HasAlpha()),
        m_bytes(4 * size_t(horizontal.Count())),
        m_slots(size_t(taps), -1) {
    // An identity pass of a picture without alpha makes rows equal to the source rows: they are
    // read where they are.
    if (!m_copy || m_weighted) m_storage.resize(m_bytes * size_t(taps));
    if (m_weighted && !m_copy) m_premultiplied.resize(4 * size_t(source.Width()));
  }

  const uint8_t* Row(int32_t y) {
    if (m_copy && !m_weighted) return m_source.Row(y);
    const size_t slot = size_t(y) % m_slots.size();
    uint8_t* row = m_storage.data() + slot * m_bytes;
    if (m_slots[slot] != y) {
      // A large reduction makes many intermediate rows for each output row.
      CheckTimeLimit();
      Make(y, row);
      m_slots[slot] = y;
    }
    return row;
  }

 private:
  void Make(int32_t y, uint8_t* row) {
    if (m_copy) {
      Premultiply(m_source.Row(y), row, m_source.Width());
      return;
    }
    const uint8_t* in = m_source.Row(y);
    if (m_weighted) {
      Premultiply(in, m_premultiplied.data(), m_source.Width());
      in = m_premultiplied.data();
    }
    m_rows.horizontal(in, row, m_horizontal.Count(), m_horizontal.Firsts(),
                      m_horizontal.AllWeights(), m_horizontal.Taps(), m_horizontal.Precision());
  }

  const CImageBitmap& m_source;
  const LanczosWeights& m_horizontal;
  const ThumbnailRows& m_rows;
  const bool m_copy;
  const bool m_weighted;
  const size_t m_bytes;
  std::vector<int32_t> m_slots;  // the row each slot holds, -1 for none
  std::vector<uint8_t> m_storage;
  std::vector<uint8_t> m_premultiplied;
};

void Resample(const CImageBitmap& source, CImageBitmap& destination, int32_t width, int32_t height,
              const SourceBox& box, const ThumbnailRows& rows) {
  const LanczosWeights horizontal(width, source.Width(), box.x);
  const LanczosWeights vertical(height, source.Height(), box.y);
  IntermediateRows intermediate(source, horizontal, vertical.Taps(), rows);
  std::vector<const uint8_t*> window(size_t(vertical.Taps()));

  destination.Create(width, height, 32, source.HasAlpha());
  const BitmapLock readLock(source, true, false);
  const BitmapLock writeLock(destination, false, true);
  // Weight 1 on the row of the same index: each output row is the intermediate row.
  const bool copyRows = vertical.IsIdentity();
  for (int32_t y = 0; y < height; ++y) {
    CheckTimeLimit();
    uint8_t* out = destination.Row(y);
    if (copyRows) {
      std::memcpy(out, intermediate.Row(y), 4 * size_t(width));
    } else {
      const int32_t first = vertical.First(y);
      for (int32_t t = 0; t < vertical.Taps(); ++t) window[size_t(t)] = intermediate.Row(first + t);
      rows.vertical(window.data(), out, width, vertical.Weights(y), vertical.Taps(),
                    vertical.Precision());
    }
    if (source.HasAlpha()) Unpremultiply(out, width);
  }
}

}  // namespace

SourceBox WholeSourceBox(const CImageBitmap& source) {
  return {{0, double(source.Width())}, {0, double(source.Height())}};
}

void ResampleThumbnail(const CImageBitmap& source, CImageBitmap& destination, int32_t width,
                       int32_t height, const SourceBox& box, const ThumbnailRows& rows) {
  RequireResizable(source, width, height);
  CheckStretch(box.x, source.Width());
  CheckStretch(box.y, source.Height());
  const int32_t factorX = ShrinkFactor(box.x, width);
  const int32_t factorY = ShrinkFactor(box.y, height);
  if (factorX > 1 || factorY > 1) {
    CMemBitmap shrunk;
    BoxShrink(source, shrunk, factorX, factorY);
    const SourceBox within{Shrunk(box.x, factorX), Shrunk(box.y, factorY)};
    RunReadingSource(shrunk, destination, [&](const CImageBitmap& from) {
      Resample(from, destination, width, height, within, rows);
    });
    return;
  }
  RunReadingSource(source, destination, [&](const CImageBitmap& from) {
    Resample(from, destination, width, height, box, rows);
  });
}

}  // namespace fw
