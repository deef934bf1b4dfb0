#include "bitmap/contrib_list.h"

#include <algorithm>
#include <cmath>

#include "core/checked_math.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"

CContribList::CContribList(int32_t destinationSize, int32_t sourceSize,
                           const fw::ResampleFilter& filter)
    : m_count(destinationSize), m_sourceSize(sourceSize), m_filter(filter) {
  if (destinationSize < 1 || sourceSize < 1 || !std::isfinite(filter.support) ||
      filter.support < 0) {
    ReportFailureF(ERR_INTERNAL, "Resampling %d to %d samples with support %g is not possible.",
                   sourceSize, destinationSize, filter.support);
  }
  m_scale = static_cast<double>(destinationSize) / static_cast<double>(sourceSize);
  if (m_scale >= 1) {
    m_width = filter.support;
    m_fscale = 1;
  } else {
    m_width = filter.support / m_scale;
    m_fscale = m_scale;
  }
  // A window never holds more than the whole line, so g beyond 2 * size + 1 changes nothing; the
  // bound keeps it an integer for any support.
  const double window = 2 * std::ceil(m_width) + 1;
  m_windowSize =
      window > 2.0 * sourceSize + 1 ? 2 * int64_t{sourceSize} + 1 : static_cast<int64_t>(window);

  // Every window holds at most min(g, source size) samples (g + 1 where rounding widens it):
  // refuse before allocating when the weights of all positions could outgrow the largest bitmap
  // allowed.
  CheckBudget(std::min<int64_t>(m_windowSize + 1, sourceSize));

  // First the number of taps that the widest trimmed window needs, then the padded table.
  for (int32_t i = 0; i < destinationSize; ++i) {
    const Window used = WeightsAt(i);
    m_taps = std::max(m_taps, used.right - used.left + 1);
  }
  CheckBudget(m_taps);
  m_first.assign(static_cast<size_t>(destinationSize), 0);
  m_weights.assign(size_t(destinationSize) * size_t(m_taps), 0.0);
  for (int32_t i = 0; i < destinationSize; ++i) {
    const Window used = WeightsAt(i);
    if (used.left > used.right) continue;  // all zero: any first index reads nothing that counts
    const Window window = WindowAt(i);
    // Zero weights in front of a window add nothing, so a window near the end of the line starts
    // early enough for all its taps to stay inside the line.
    const int32_t first = std::min(used.left, sourceSize - m_taps);
    m_first[size_t(i)] = first;
    double* weights = m_weights.data() + size_t(i) * size_t(m_taps);
    for (int32_t k = used.left; k <= used.right; ++k)
      weights[k - first] = m_scratch[size_t(k - window.left)];
  }
  m_scratch.clear();
  m_scratch.shrink_to_fit();
}

void CContribList::CheckBudget(int64_t taps) const {
  // The weights and first indexes of all positions, measured in 4-byte pixels.
  const auto units = fw::CheckedMul<int64_t>(m_count, taps * int64_t{sizeof(double) / 4} + 1);
  if (!units || !fw::WithinPixelLimit(*units)) fw::ReportImageTooLarge();
}

CContribList::Window CContribList::WindowAt(int32_t i) const {
  const double center = i / m_scale + m_filter.offset;
  // Clamped before the conversion so that no support makes it overflow.
  const double low = std::floor(center - m_width);
  const double high = std::ceil(center + m_width);
  const int32_t last = m_sourceSize - 1;
  Window window;
  window.left = low < 0 ? 0 : low >= last ? last : static_cast<int32_t>(low);
  window.right = high >= last ? last : static_cast<int32_t>(high);
  if (window.right - window.left + 1 > m_windowSize) ++window.left;
  return window;
}

CContribList::Window CContribList::WeightsAt(int32_t i) {
  const double center = i / m_scale + m_filter.offset;
  const Window window = WindowAt(i);
  const auto span = static_cast<size_t>(window.right - window.left + 1);
  if (m_scratch.size() < span) m_scratch.resize(span);
  double sum = 0;
  for (int32_t k = window.left; k <= window.right; ++k) {
    const double weight = m_fscale * m_filter(m_fscale * (center - k));
    m_scratch[size_t(k - window.left)] = weight;
    sum += weight;
  }
  Window used{window.right + 1, window.right};
  for (int32_t k = window.left; k <= window.right; ++k) {
    double& weight = m_scratch[size_t(k - window.left)];
    if (sum > 0) weight /= sum;
    if (weight != 0) {
      used.left = std::min(used.left, k);
      used.right = k;
    }
  }
  return used;
}

bool CContribList::IsIdentity() const {
  if (m_taps != 1 || m_count != m_sourceSize) return false;
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_first[size_t(i)] != i || m_weights[size_t(i)] != 1.0) return false;
  }
  return true;
}
