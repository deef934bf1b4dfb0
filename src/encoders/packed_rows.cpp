/*
 * Gives an encoder every row of a bitmap as one top-down block with a fixed stride. When the
 * bitmap's rows already lie that way, its own memory is used; otherwise the rows are copied into
 * m_copy, which lives as long as the object.
 */
#include "encoders/packed_rows.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/report.h"

namespace fw {

namespace {

// True when each row y starts y strides after row 0.
bool RowsLieTopDown(const CImageBitmap& bitmap, size_t stride) {
  const uint8_t* first = bitmap.Row(0);
  for (int32_t y = 1; y < bitmap.Height(); ++y) {
    if (bitmap.Row(y) != first + static_cast<size_t>(y) * stride) return false;
  }
  return true;
}

}  // namespace

PackedRows::PackedRows(const CImageBitmap& bitmap) {
  const auto stride = static_cast<size_t>(bitmap.RowStride());
  if (bitmap.Height() < 1) return;
  // No copy when the rows can be addressed as one block.
  if (RowsLieTopDown(bitmap, stride)) {
    m_data = bitmap.Row(0);
    m_stride = stride;
    return;
  }
  // The copy's stride is the packed pixel bytes alone, with no padding between rows.
  const auto used =
      static_cast<size_t>(CImageBitmap::PixelBytes(bitmap.Width(), bitmap.BitsPerPixel()));
  if (!m_copy.AllocateForOverwrite(used * static_cast<size_t>(bitmap.Height()))) {
    // The memory limit is checked first, so that a budget overrun is reported as such.
    CheckMemoryLimit();
    ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  }
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(m_copy.data() + static_cast<size_t>(y) * used, bitmap.Row(y), used);
  }
  m_data = m_copy.data();
  m_stride = used;
}

}  // namespace fw
