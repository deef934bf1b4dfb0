#include "bitmap/thumbnail_rows.h"

namespace fw {

// Defined in thumbnail_rows_avx2.cpp, which is compiled for AVX2: call only after the check.
const ThumbnailRows& Avx2ThumbnailRowsUnchecked();

const ThumbnailRows* Avx2ThumbnailRows() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &Avx2ThumbnailRowsUnchecked() : nullptr;
}

const ThumbnailRows& SelectedThumbnailRows() {
  static const ThumbnailRows& selected =
      Avx2ThumbnailRows() != nullptr ? *Avx2ThumbnailRows() : PlainThumbnailRows();
  return selected;
}

}  // namespace fw
