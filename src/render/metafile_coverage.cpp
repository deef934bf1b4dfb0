/*
 * Grows the drawn box to enclose each operation's corners while measuring, and otherwise charges
 * each operation its area clipped to the canvas, plus one canvas row, against the work budget.
 */
#include "render/metafile_coverage.h"

#include <algorithm>
#include <cmath>

namespace fw {

void DrawnBox::Add(double x1, double y1, double x2, double y2) {
  // A box with any non-finite corner is ignored, so NaN or infinity never reaches the min and max
  // below.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  if (empty) {
    left = x1, top = y1, right = x2, bottom = y2;
    empty = false;
    return;
  }
  left = std::min(left, x1), top = std::min(top, y1);
  right = std::max(right, x2), bottom = std::max(bottom, y2);
}

bool MetafileCoverage::Afford(double x1, double y1, double x2, double y2) {
  if (m_measuring) {
    m_drawn.Add(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    return false;
  }
  // Clamping both corners to the canvas makes an off-canvas box cost no area, and a reversed box
  // gives a negative side that max turns into 0.
  const double w =
      std::clamp(x2, 0.0, double(m_canvasWidth)) - std::clamp(x1, 0.0, double(m_canvasWidth));
  const double h =
      std::clamp(y2, 0.0, double(m_canvasHeight)) - std::clamp(y1, 0.0, double(m_canvasHeight));
  // Every operation costs at least one row, so that a stream of invisible operations is counted.
  m_work += std::max(w, 0.0) * std::max(h, 0.0) + m_canvasWidth;
  return m_work <= kWorkBudget;
}

}  // namespace fw
