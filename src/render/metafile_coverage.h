#pragma once

#include <cstdint>

namespace fw {

// The box of what a playback draws, in canvas coordinates; empty until something is drawn.
struct DrawnBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;

  void Add(double x1, double y1, double x2, double y2);
};

// What the drawing operations of a playback cover, in canvas pixels. Every operation passes the
// box it covers through Afford before it draws.
//
// A measuring playback draws nothing: it only collects the box each operation would cover, the
// way a device context accumulates the bounds of what it draws. A drawing playback is budgeted
// in canvas pixels touched, so that a small file of many records that each fill a huge canvas
// cannot keep a server busy for minutes: once the budget is spent, nothing more is drawn.
class MetafileCoverage {
 public:
  // Pixels a whole playback may touch: about a second of filling.
  static constexpr double kWorkBudget = double(1 << 30);

  explicit MetafileCoverage(bool measuring) : m_measuring(measuring) {}

  bool Measuring() const { return m_measuring; }
  void SetCanvasSize(int32_t width, int32_t height) {
    m_canvasWidth = width;
    m_canvasHeight = height;
  }

  // Counts an operation covering the box between the two corners; false means it must not draw
  // (always while measuring).
  bool Afford(double x1, double y1, double x2, double y2);
  // The box the operations so far cover, collected while measuring.
  const DrawnBox& Drawn() const { return m_drawn; }

 private:
  bool m_measuring;
  int32_t m_canvasWidth = 0;
  int32_t m_canvasHeight = 0;
  double m_work = 0;
  DrawnBox m_drawn;
};

}  // namespace fw
