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
  // Where the destination's positions sit on the source, in source pixels: position i is centred
  // at i / scale + offset. 0 puts the first positions of both on each other; a thumbnail decoded
  // at a reduced DCT scale moves its positions to where they sit on the full-size picture.
  double offset = 0.0;

  // The kernel's value at distance x.
  double operator()(double x) const;
};

}  // namespace fw
