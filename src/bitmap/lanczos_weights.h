#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The weights of one pass of the thumbnail resampler: a Lanczos-3 kernel with pixel centres
// aligned the way Pillow and libvips align them.
//
// The destination's n pixels evenly cover the stretch [start, end) of the source line, measured
// in source pixels from the left edge of pixel 0 (usually 0 and the source size). Destination
// pixel i is centred at start + (i + 0.5) * scale with scale = (end - start) / n, and reads the
// source pixels whose centres k + 0.5 lie within 3 * max(scale, 1) of it, each weighted by
// lanczos3((k + 0.5 - centre) / max(scale, 1)); the weights of a pixel are divided by their sum.
// The window is cut to the line, so pixels near an edge take their weight from what is inside.
//
// The loops take the weights as 16-bit integers in units of 2^-precision, the precision the
// largest for which every weight fits 16 bits and every sum of 8-bit samples fits 32 (at least
// 14 bits, more for larger reductions, whose weights are smaller). Each weight is rounded down or
// up so that the weights of a position sum to exactly 2^precision: a flat stretch of the source
// comes out unchanged.
namespace fw {

// Where the destination lies on the source along one direction (see above).
struct SourceStretch {
  double start = 0;
  double end = 0;
};

// sinc(x) * sinc(x / 3) for -3 <= x < 3, else 0; sinc(x) = sin(pi x) / (pi x), sinc(0) = 1.
double Lanczos3(double x);

class LanczosWeights {
 public:
  // Fails with code 7 unless both sizes are at least 1 and the stretch is finite, not empty and
  // within [0, sourceSize]; with code 9, before allocating, when the weights of all
  // positions would outgrow the largest bitmap allowed, or when a window is so wide (millions of
  // pixels) that its sums could overflow 32 bits at any precision.
  LanczosWeights(int32_t destinationSize, int32_t sourceSize, SourceStretch stretch);

  int32_t Count() const { return m_count; }
  // Weights per position, the same for every position: the widest window, rounded up to a
  // multiple of four where the line is long enough (the vector loops take taps in fours), at
  // least 1.
  int32_t Taps() const { return m_taps; }
  // The source index of the first weight of position i; first + taps never passes the line.
  int32_t First(int32_t i) const { return m_first[size_t(i)]; }
  const int16_t* Weights(int32_t i) const { return m_weights.data() + size_t(i) * size_t(m_taps); }
  const int32_t* Firsts() const { return m_first.data(); }
  const int16_t* AllWeights() const { return m_weights.data(); }
  // The bits after the binary point of the integer weights.
  int Precision() const { return m_precision; }
  // The normalised weights of position i before they are rounded, cut to the ones other than
  // zero; `first` is the source index of the first.
  std::vector<double> ExactWeights(int32_t i, int32_t& first) const;
  // True when every position takes its own source pixel with weight 1: the pass copies.
  bool IsIdentity() const;

 private:
  struct Window {
    int32_t left;   // first source index
    int32_t count;  // source pixels read, at least 0
  };
  Window WindowAt(int32_t i) const;
  double CentreOf(int32_t i) const;

  int32_t m_count;
  int32_t m_sourceSize;
  SourceStretch m_stretch;
  double m_scale = 1;     // source pixels per destination pixel
  double m_widening = 1;  // max(scale, 1): how far the kernel is stretched
  double m_reach = 3;     // half the window, in source pixels
  int32_t m_taps = 1;
  int m_precision = 14;
  std::vector<int32_t> m_first;
  std::vector<int16_t> m_weights;
};

}  // namespace fw
