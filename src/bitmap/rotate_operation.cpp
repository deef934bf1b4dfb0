#include "bitmap/rotate_operation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "bitmap/operation_preconditions.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/time_limit.h"

namespace {

// round(v) of the rotation: v + 0.5 truncated toward zero, so -2 rounds to -1 and -0.7 to 0.
// 64 bits hold every coordinate of a picture within the limit.
inline int64_t Round(double v) {
  return static_cast<int64_t>(v + 0.5);
}

// The mapping of one destination row: x' = minX + j, y' fixed.
struct RowMapping {
  double c, s;   // cos(-angle), sin(-angle)
  double sy;     // s * y'
  double cy;     // c * y'
  int64_t minX;  // x' of column 0

  double X(int64_t j) const { return static_cast<double>(minX + j); }
  int64_t Column(int64_t j) const { return Round(c * X(j) + sy); }
  int64_t Row(int64_t j) const { return Round(cy - s * X(j)); }
};

RowMapping MappingOfRow(double c, double s, int64_t minX, int64_t y) {
  const auto yp = static_cast<double>(y);
  return RowMapping{c, s, s * yp, c * yp, minX};
}

struct Span {
  int64_t first;  // inclusive
  int64_t last;   // inclusive; empty when last < first
};

// The columns j of [0, count) where low <= f(j) <= high, for f monotone in j. The source column
// and row are monotone in j (products, sums and truncation all keep order), so this set is one
// span and two binary searches find it exactly.
template <typename F>
Span SpanWithin(int64_t count, int64_t low, int64_t high, F f) {
  const bool increasing = f(0) <= f(count - 1);
  // First j in [0, count) where pred holds, for pred false up to some j and true from there.
  auto firstWhere = [count](auto pred) {
    int64_t lo = 0, hi = count;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (pred(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  if (increasing) {
    return {firstWhere([&](int64_t j) { return f(j) >= low; }),
            firstWhere([&](int64_t j) { return f(j) > high; }) - 1};
  }
  return {firstWhere([&](int64_t j) { return f(j) <= high; }),
          firstWhere([&](int64_t j) { return f(j) < low; }) - 1};
}

}  // namespace

void CRotateOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  if (!std::isfinite(m_angle)) {
    ReportFailure(ERR_INTERNAL, "Cannot rotate by an angle that is not a finite number.");
  }
  fw::RequireBitsPerPixel32(source, "Rotation");
  const int64_t w = source.Width();
  const int64_t h = source.Height();
  if (w < 1 || h < 1) ReportFailure(ERR_INTERNAL, "Cannot rotate an empty picture.");

  const double c = std::cos(-m_angle);
  const double s = std::sin(-m_angle);
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;  // corner (0, 0) maps to (0, 0)
  const int64_t corners[3][2] = {{w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
  for (const auto& corner : corners) {
    const auto x = static_cast<double>(corner[0]);
    const auto y = static_cast<double>(corner[1]);
    const int64_t cx = Round(x * c - y * s);
    const int64_t cy = Round(x * s + y * c);
    minX = std::min(minX, cx);
    maxX = std::max(maxX, cx);
    minY = std::min(minY, cy);
    maxY = std::max(maxY, cy);
  }
  const int64_t width = maxX - minX + 1;
  const int64_t height = maxY - minY + 1;
  // Each side must also fit the bitmap's 32-bit sizes.
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
      !fw::WithinPixelLimit(width, height)) {
    fw::ReportImageTooLarge();
  }

  destination.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), 32,
                     source.HasAlpha());
  const fw::BitmapLock readLock(source, true, false);
  const fw::BitmapLock writeLock(destination, false, true);
  for (int64_t i = 0; i < height; ++i) {
    fw::CheckTimeLimit();
    const RowMapping map = MappingOfRow(c, s, minX, minY + i);
    // The columns that fall inside the source; the rest of the row is background.
    const Span columns = SpanWithin(width, 0, w - 1, [&](int64_t j) { return map.Column(j); });
    const Span rows = SpanWithin(width, 0, h - 1, [&](int64_t j) { return map.Row(j); });
    const int64_t first = std::max(columns.first, rows.first);
    const int64_t last = std::max(first - 1, std::min(columns.last, rows.last));
    auto* out = reinterpret_cast<uint32_t*>(destination.Row(static_cast<int32_t>(i)));
    std::fill(out, out + first, m_background);
    for (int64_t j = first; j <= last; ++j) {
      const uint8_t* pixel =
          source.Row(static_cast<int32_t>(map.Row(j))) + 4 * static_cast<size_t>(map.Column(j));
      std::memcpy(out + j, pixel, 4);
    }
    std::fill(out + last + 1, out + width, m_background);
  }
}
