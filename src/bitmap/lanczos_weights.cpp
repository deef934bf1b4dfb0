#include "bitmap/lanczos_weights.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "core/checked_math.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"

namespace fw {
namespace {

constexpr double kSupport = 3.0;
// The precision's bounds: 14 bits hold a weight of 1; beyond 24 nothing visible is gained.
constexpr int kLeastPrecision = 14;
constexpr int kMostPrecision = 24;

double Sinc(double x) {
  if (x == 0) return 1.0;
  const double angle = std::numbers::pi * x;
  return std::sin(angle) / angle;
}

// Fails with code 9 when `taps` weights and a first index for each of `count` positions, counted
// in 4-byte pixels, would outgrow the largest bitmap allowed.
void CheckBudget(int32_t count, int64_t taps) {
  const auto units = CheckedMul<int64_t>(count, taps + 1);
  if (!units || !WithinPixelLimit(*units)) ReportImageTooLarge();
}

// The weights times 2^precision as integers, each rounded down or up so that they sum to
// exactly 2^precision: the largest remainders are rounded up.
std::vector<int32_t> RoundedWeights(const std::vector<double>& weights, int precision) {
  const double unit = std::ldexp(1.0, precision);
  std::vector<int32_t> rounded(weights.size());
  std::vector<double> remainder(weights.size());
  int64_t sum = 0;
  for (size_t k = 0; k < weights.size(); ++k) {
    const double scaled = weights[k] * unit;
    rounded[k] = static_cast<int32_t>(std::floor(scaled));
    remainder[k] = scaled - rounded[k];
    sum += rounded[k];
  }
  // Rounding every weight down leaves at most one unit per weight to give back.
  int64_t missing = (int64_t{1} << precision) - sum;
  std::vector<size_t> order(weights.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
  for (size_t k = 0; k < order.size() && missing > 0; ++k, --missing) ++rounded[order[k]];
  return rounded;
}

// The precision for a table whose largest weight has the absolute value `largest` and whose
// weights of one position have absolute values that sum to at most `largestSum`, over `taps`
// taps: the largest for which a weight rounded up by one unit still fits 16 bits and every sum of
// the loops stays inside 32 bits. A sum is at most 255 times the position's absolute integer
// weights (each within a unit of its exact value), plus half a unit for the rounding. 0 when not
// even the least precision keeps the sums inside 32 bits (a window of millions of pixels).
int PrecisionFor(double largest, double largestSum, int32_t taps) {
  const auto fits = [&](int precision) {
    const double unit = std::ldexp(1.0, precision);
    return largest * unit + 1 <= 32767 &&
           255 * (largestSum * unit + taps) + unit / 2 <= 2147483647.0;
  };
  if (!fits(kLeastPrecision)) return 0;
  int precision = kLeastPrecision;
  while (precision < kMostPrecision && fits(precision + 1)) ++precision;
  return precision;
}

}  // namespace

double Lanczos3(double x) {
  if (!(x >= -kSupport && x < kSupport)) return 0.0;
  // sin(pi k) is not exactly 0 in floating point; the kernel is, at every whole k but 0, which
  // keeps a resampling at scale 1 an exact copy.
  if (x == std::trunc(x)) return x == 0 ? 1.0 : 0.0;
  return Sinc(x) * Sinc(x / kSupport);
}

LanczosWeights::LanczosWeights(int32_t destinationSize, int32_t sourceSize, SourceStretch stretch)
    : m_count(destinationSize), m_sourceSize(sourceSize), m_stretch(stretch) {
  if (destinationSize < 1 || sourceSize < 1 || !std::isfinite(stretch.start) ||
      !std::isfinite(stretch.end) || !(stretch.end > stretch.start) || stretch.start < 0 ||
      stretch.end > double(sourceSize)) {
    ReportFailureF(ERR_INTERNAL, "Resampling %d to %d samples over %g to %g is not possible.",
                   sourceSize, destinationSize, stretch.start, stretch.end);
  }
  m_scale = (stretch.end - stretch.start) / destinationSize;
  m_widening = std::max(m_scale, 1.0);
  m_reach = kSupport * m_widening;
  // A window never holds more than the whole line.
  const int64_t widest = std::min<int64_t>(2 * int64_t(std::ceil(m_reach)) + 2, sourceSize);
  CheckBudget(destinationSize, widest);

  // The exact weights of every position once, then the number of taps the widest cut window
  // needs, the precision, and the padded table.
  std::vector<std::vector<double>> exact(static_cast<size_t>(destinationSize));
  std::vector<int32_t> lefts(static_cast<size_t>(destinationSize));
  int32_t widestUsed = 1;
  double largest = 0;
  double largestSum = 0;
  for (int32_t i = 0; i < destinationSize; ++i) {
    exact[size_t(i)] = ExactWeights(i, lefts[size_t(i)]);
    widestUsed = std::max(widestUsed, int32_t(exact[size_t(i)].size()));
    double sum = 0;
    for (const double weight : exact[size_t(i)]) {
      largest = std::max(largest, std::fabs(weight));
      sum += std::fabs(weight);
    }
    largestSum = std::max(largestSum, sum);
  }
  // Taps in fours where the line allows it: the vector loops read four pixels at once. A single
  // tap (a copy, or sampling at whole pixels) stays single.
  m_taps = widestUsed == 1 ? 1 : std::min((widestUsed + 3) / 4 * 4, sourceSize);
  m_precision = PrecisionFor(largest, largestSum, m_taps);
  if (m_precision == 0) ReportFailure(ERR_IMAGE_TOO_LARGE, kImageTooLargeText);
  m_first.assign(size_t(destinationSize), 0);
  m_weights.assign(size_t(destinationSize) * size_t(m_taps), 0);
  for (int32_t i = 0; i < destinationSize; ++i) {
    const std::vector<double>& weights = exact[size_t(i)];
    if (weights.empty()) continue;  // all zero: any first index reads nothing that counts
    // Zero weights in front of a window add nothing, so a window near the end of the line starts
    // early enough for all its taps to stay inside the line.
    const int32_t left = lefts[size_t(i)];
    const int32_t first = std::min(left, sourceSize - m_taps);
    m_first[size_t(i)] = first;
    int16_t* out = m_weights.data() + size_t(i) * size_t(m_taps);
    const std::vector<int32_t> rounded = RoundedWeights(weights, m_precision);
    for (size_t k = 0; k < rounded.size(); ++k) {
      out[size_t(left - first) + k] = static_cast<int16_t>(rounded[k]);
    }
  }
}

double LanczosWeights::CentreOf(int32_t i) const {
  return m_stretch.start + (i + 0.5) * m_scale;
}

LanczosWeights::Window LanczosWeights::WindowAt(int32_t i) const {
  const double centre = CentreOf(i);
  // The source pixels whose centres k + 0.5 lie within the reach: k from round(centre - reach)
  // to round(centre + reach) - 1, cut to the line. Clamped before the conversion so that no
  // value can overflow it.
  const double low = std::floor(centre - m_reach + 0.5);
  const double high = std::floor(centre + m_reach + 0.5);
  const int32_t left = low <= 0 ? 0 : low >= m_sourceSize ? m_sourceSize : int32_t(low);
  const int32_t end = high <= 0 ? 0 : high >= m_sourceSize ? m_sourceSize : int32_t(high);
  return {left, std::max(end - left, 0)};
}

std::vector<double> LanczosWeights::ExactWeights(int32_t i, int32_t& first) const {
  const double centre = CentreOf(i);
  const Window window = WindowAt(i);
  std::vector<double> weights(size_t(window.count));
  double sum = 0;
  for (int32_t k = 0; k < window.count; ++k) {
    const double distance = (window.left + k + 0.5 - centre) / m_widening;
    weights[size_t(k)] = Lanczos3(distance);
    sum += weights[size_t(k)];
  }
  // The centre lies inside the line, so its nearest pixel is within the kernel's positive main
  // lobe and the sum is positive.
  if (sum > 0) {
    for (double& weight : weights) weight /= sum;
  }
  // Zero weights at either end read nothing: the window is cut to the ones that count.
  size_t begin = 0;
  size_t end = weights.size();
  while (begin < end && weights[begin] == 0) ++begin;
  while (end > begin && weights[end - 1] == 0) --end;
  first = window.left + int32_t(begin);
  return {weights.begin() + ptrdiff_t(begin), weights.begin() + ptrdiff_t(end)};
}

bool LanczosWeights::IsIdentity() const {
  if (m_taps != 1 || m_count != m_sourceSize) return false;
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_first[size_t(i)] != i || m_weights[size_t(i)] != (1 << m_precision)) return false;
  }
  return true;
}

}  // namespace fw
