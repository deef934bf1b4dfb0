#include "bitmap/resample_rows.h"

namespace fw {

// Defined in resample_rows_avx2.cpp, which is compiled for AVX2: call only after the check.
const ResampleRows& Avx2ResampleRowsUnchecked();

const ResampleRows* Avx2ResampleRows() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &Avx2ResampleRowsUnchecked() : nullptr;
}

const ResampleRows& SelectedResampleRows() {
  static const ResampleRows& selected =
      Avx2ResampleRows() != nullptr ? *Avx2ResampleRows() : PlainResampleRows();
  return selected;
}

}  // namespace fw
