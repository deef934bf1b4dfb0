#pragma once

namespace fw {

// The kernel of a resampling pass and its support (half-width in source pixels at scale 1).
struct ResampleFilter {
  enum class Shape {
    kTriangle,     // support - |x| inside the support, 0 outside
    kHammingSinc,  // (0.54 + 0.46 cos(2 pi x)) sin(pi x) / (pi x) up to the support, 0 beyond
  };
  Shape shape;
  double support;

  // The kernel's value at distance x.
  double operator()(double x) const;
};

}  // namespace fw
