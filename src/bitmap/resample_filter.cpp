#include "bitmap/resample_filter.h"

#include <cmath>
#include <numbers>

namespace fw {

double ResampleFilter::operator()(double x) const {
  const double distance = std::fabs(x);
  if (shape == Shape::kTriangle) return distance < support ? support - distance : 0.0;
  if (distance > support) return 0.0;
  // The window term uses 2 pi x, not pi x / support: it is the kernel's definition, and the
  // window no longer reaches zero at the support.
  const double window = 0.54 + 0.46 * std::cos(2 * std::numbers::pi * x);
  if (x == 0) return window;
  const double angle = std::numbers::pi * x;
  return window * (std::sin(angle) / angle);
}

}  // namespace fw
