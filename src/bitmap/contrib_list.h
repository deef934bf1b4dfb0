#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/resample_filter.h"
#include "core/root_object.h"

// The contributions of one resampling pass: for each destination position of a line, the source
// positions it reads and their weights.
//
// Each position's window follows the formula (centre i / scale, window width support / scale when
// reducing, clamped to the line, its left end moved right by one when it would hold more than
// g = 2 ceil(width) + 1 samples) and its weights are fscale * kernel(fscale * distance), divided by
// their sum when that is positive. The list keeps them in a form made for the hot loops: zero
// weights at either end of a window are dropped, and every position is padded with zero weights to
// the same number of taps, its first index moved left where the padding would run past the end of
// the line. A zero weight adds an exact zero to a sum that starts at zero, so the sums, and the
// bytes made from them, are those of the full window.
class CContribList : public CRootObject {
 public:
  // Fails with code 9, before allocating, when the weights would take more memory than the
  // largest bitmap allowed (its pixel limit at 4 bytes each), and with code 7 unless both sizes
  // are at least 1 and the support is finite and not negative.
  CContribList(int32_t destinationSize, int32_t sourceSize, const fw::ResampleFilter& filter);

  // g of the formula; bounded by 2 * source size + 1, beyond which it no longer matters.
  int64_t WindowSize() const { return m_windowSize; }
  int32_t Count() const { return m_count; }
  // Weights per position, the same for all positions; at least 1.
  int32_t Taps() const { return m_taps; }
  // The source index of the first weight of position i.
  int32_t First(int32_t i) const { return m_first[static_cast<size_t>(i)]; }
  const double* Weights(int32_t i) const { return m_weights.data() + size_t(i) * size_t(m_taps); }
  const int32_t* Firsts() const { return m_first.data(); }
  const double* AllWeights() const { return m_weights.data(); }
  // True when every position takes its own source sample with weight 1: the pass copies.
  bool IsIdentity() const;

 private:
  struct Window {
    int32_t left;
    int32_t right;
  };
  // Fails with code 9 when `taps` weights per position outgrow the largest bitmap allowed.
  void CheckBudget(int64_t taps) const;
  Window WindowAt(int32_t i) const;
  // The weights of position i, normalised, into m_scratch; returns the index range that holds
  // weights other than zero, empty (left > right) when there is none.
  Window WeightsAt(int32_t i);

  int32_t m_count;
  int32_t m_sourceSize;
  fw::ResampleFilter m_filter;
  double m_scale = 1;
  double m_width = 0;
  double m_fscale = 1;
  int64_t m_windowSize = 1;
  int32_t m_taps = 1;
  std::vector<double> m_scratch;
  std::vector<int32_t> m_first;
  std::vector<double> m_weights;
};
