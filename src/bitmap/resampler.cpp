#include "bitmap/resampler.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/contrib_list.h"
#include "bitmap/operation_preconditions.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

namespace fw {
namespace {

void CheckArguments(const CImageBitmap& source, int32_t width, int32_t height,
                    const ResampleFilter& filter) {
  RequireResizable(source, width, height);
  if (!std::isfinite(filter.support) || filter.support < 0) {
    ReportFailureF(ERR_INTERNAL, "Filter support %g is not usable.", filter.support);
  }
  if (!std::isfinite(filter.offset)) ReportFailure(ERR_INTERNAL, "Filter offset is not usable.");
}

// Rows of the intermediate picture, made on demand and kept while a window of the vertical pass
// may still need them. A window holds `taps` consecutive rows, so `taps` slots indexed by row
// modulo `taps` hold a whole window at once; as windows move down, each row is made once.
class IntermediateRows {
 public:
  IntermediateRows(const CImageBitmap& source, const CContribList& horizontal, int32_t taps,
                   const ResampleRows& rows)
      : m_source(source),
        m_horizontal(horizontal),
        m_rows(rows),
        m_copy(horizontal.IsIdentity()),
        m_bytes(4 * size_t(horizontal.Count())),
        m_slots(size_t(taps), -1) {
    // An identity pass makes rows equal to the source rows: they are read where they are.
    if (!m_copy) m_storage.resize(m_bytes * size_t(taps));
  }

  // Writes row y to `out` without keeping it.
  void Write(int32_t y, uint8_t* out) const {
    if (m_copy) {
      std::memcpy(out, m_source.Row(y), m_bytes);
    } else {
      m_rows.horizontal(m_source.Row(y), out, m_horizontal.Count(), m_horizontal.Firsts(),
                        m_horizontal.AllWeights(), m_horizontal.Taps());
    }
  }

  const uint8_t* Row(int32_t y) {
    if (m_copy) return m_source.Row(y);
    const size_t slot = size_t(y) % m_slots.size();
    uint8_t* row = m_storage.data() + slot * m_bytes;
    if (m_slots[slot] != y) {
      // A large reduction makes many intermediate rows for each output row.
      CheckTimeLimit();
      m_rows.horizontal(m_source.Row(y), row, m_horizontal.Count(), m_horizontal.Firsts(),
                        m_horizontal.AllWeights(), m_horizontal.Taps());
      m_slots[slot] = y;
    }
    return row;
  }

 private:
  const CImageBitmap& m_source;
  const CContribList& m_horizontal;
  const ResampleRows& m_rows;
  const bool m_copy;
  const size_t m_bytes;
  std::vector<int32_t> m_slots;  // the row each slot holds, -1 for none
  std::vector<uint8_t> m_storage;
};

void Resample(const CImageBitmap& source, CImageBitmap& destination, int32_t width, int32_t height,
              const ResampleFilter& filter, const ResampleRows& rows) {
  const CContribList horizontal(width, source.Width(), filter);
  const CContribList vertical(height, source.Height(), filter);
  IntermediateRows intermediate(source, horizontal, vertical.Taps(), rows);
  std::vector<const uint8_t*> window(size_t(vertical.Taps()));

  destination.Create(width, height, 32, source.HasAlpha());
  const BitmapLock readLock(source, true, false);
  const BitmapLock writeLock(destination, false, true);
  // Weight 1 on the row of the same index: each output row is the intermediate row.
  const bool copyRows = vertical.IsIdentity();
  for (int32_t y = 0; y < height; ++y) {
    CheckTimeLimit();
    if (copyRows) {
      intermediate.Write(y, destination.Row(y));
      continue;
    }
    const int32_t first = vertical.First(y);
    for (int32_t t = 0; t < vertical.Taps(); ++t) window[size_t(t)] = intermediate.Row(first + t);
    rows.vertical(window.data(), destination.Row(y), width, vertical.Weights(y), vertical.Taps());
  }
}

}  // namespace

void ResampleInto(const CImageBitmap& source, CImageBitmap& destination, int32_t width,
                  int32_t height, const ResampleFilter& filter, const ResampleRows& rows) {
  CheckArguments(source, width, height, filter);
  RunReadingSource(source, destination, [&](const CImageBitmap& from) {
    Resample(from, destination, width, height, filter, rows);
  });
}

}  // namespace fw
