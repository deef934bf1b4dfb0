/*
 * Draws lines, curves and shapes, and collects path brackets. Each shape calls BeginShape, which
 * applies the logical transform and clears the path unless one is being collected, and then
 * appends its geometry in logical coordinates. FinishShape then, outside a bracket, switches to
 * canvas pixels, checks coverage grown by the pen's reach, fills and strokes, and clears the path.
 * Inside a bracket the geometry stays in cr's path until EndPath copies it, in canvas pixels, into
 * m_savedPath; a fill, a stroke or SelectClipPath uses that copy once. The calls that start at the
 * current position move it even when nothing could be drawn.
 */
#include <algorithm>
#include <cmath>

#include "render/metafile_player.h"

namespace fw {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// ---- drawing helpers ----

bool MetafilePlayer::BeginShape() {
  // A degenerate transform leaves the path untouched, so a path being collected keeps what it
  // already has.
  if (!ApplyLogicalTransform()) return false;
  if (!m_inPath) cairo_new_path(m_cr);
  return true;
}

bool MetafilePlayer::LogicalRectPath(double left, double top, double width, double height) {
  if (!ApplyLogicalTransform()) return false;
  // Unlike BeginShape this always replaces the path, so each caller first returns when m_inPath is
  // set.
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, left, top, width, height);
  // The rectangle stays in device space, that is canvas pixels, once the matrix is reset.
  cairo_identity_matrix(m_cr);
  return true;
}

void MetafilePlayer::FinishShape(bool fill, bool stroke) {
  // Inside a bracket the geometry stays in cr's path for EndPath.
  if (m_inPath) return;
  cairo_identity_matrix(m_cr);
  // A stroke reaches past the geometry, so the box grows by StrokeReach; a fill alone needs no
  // margin.
  if (!AffordCurrentPath(stroke ? StrokeReach() : 0)) {
    cairo_new_path(m_cr);
    return;
  }
  if (fill && m_state.brush) FillCurrent(*m_state.brush);
  if (stroke) StrokeCurrent();
  cairo_new_path(m_cr);
}

void MetafilePlayer::MoveToPosition() {
  // When the path has no current point, the figure starts at the stored position; inside a bracket
  // it continues from where the last figure ended.
  if (!cairo_has_current_point(m_cr)) cairo_move_to(m_cr, m_state.position.x, m_state.position.y);
}

// ---- lines and shapes ----

void MetafilePlayer::MoveTo(double x, double y) {
  m_state.position = {x, y};
  // Outside a bracket only the position moves; inside one, a new figure starts in the collected
  // path.
  if (m_inPath && ApplyLogicalTransform()) cairo_move_to(m_cr, x, y);
}

void MetafilePlayer::LineTo(double x, double y) {
  if (BeginShape()) {
    MoveToPosition();
    cairo_line_to(m_cr, x, y);
    FinishShape(false, true);
  }
  // The position moves even when the line could not be drawn.
  m_state.position = {x, y};
}

void MetafilePlayer::Polyline(const std::vector<MetafilePoint>& points) {
  if (points.empty() || !BeginShape()) return;
  cairo_move_to(m_cr, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(m_cr, points[i].x, points[i].y);
  FinishShape(false, true);
}

void MetafilePlayer::PolylineTo(const std::vector<MetafilePoint>& points) {
  if (points.empty()) return;
  if (BeginShape()) {
    MoveToPosition();
    for (const auto& p : points) cairo_line_to(m_cr, p.x, p.y);
    FinishShape(false, true);
  }
  m_state.position = points.back();
}

void MetafilePlayer::PolyBezier(const std::vector<MetafilePoint>& points) {
  if (points.empty() || !BeginShape()) return;
  cairo_move_to(m_cr, points[0].x, points[0].y);
  // After the first point, the points come in threes: two controls and an end. For 6 points, one
  // curve runs from 0 through 1 and 2 to 3, and points 4 and 5 are dropped.
  for (size_t i = 1; i + 2 < points.size(); i += 3) {
    cairo_curve_to(m_cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                   points[i + 2].x, points[i + 2].y);
  }
  FinishShape(false, true);
}

void MetafilePlayer::PolyBezierTo(const std::vector<MetafilePoint>& points) {
  // Only whole groups of three count: 8 points give usable 6, that is two curves, and the position
  // becomes points[5]. With fewer than three points nothing happens.
  const size_t usable = points.size() - points.size() % 3;
  if (usable == 0) return;
  if (BeginShape()) {
    MoveToPosition();
    for (size_t i = 0; i + 2 < usable; i += 3) {
      cairo_curve_to(m_cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                     points[i + 2].x, points[i + 2].y);
    }
    FinishShape(false, true);
  }
  m_state.position = points[usable - 1];
}

void MetafilePlayer::PolyDraw(const std::vector<MetafilePoint>& points,
                              const std::vector<uint8_t>& types) {
  constexpr uint8_t kClose = 1, kLineTo = 2, kBezierTo = 4, kMoveTo = 6;
  const size_t count = std::min(points.size(), types.size());
  if (count == 0) return;
  if (BeginShape()) {
    MoveToPosition();
    for (size_t i = 0; i < count; ++i) {
      // The close flag can go with any kind, so it is masked off before the kind is compared.
      const uint8_t kind = types[i] & ~kClose;
      if (kind == kMoveTo) {
        cairo_move_to(m_cr, points[i].x, points[i].y);
      } else if (kind == kLineTo) {
        cairo_line_to(m_cr, points[i].x, points[i].y);
      } else if (kind == kBezierTo && i + 2 < count) {
        cairo_curve_to(m_cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                       points[i + 2].x, points[i + 2].y);
        i += 2;
      }
      if (types[i] & kClose) cairo_close_path(m_cr);
    }
    FinishShape(false, true);
  }
  // The position is the last counted point, even when that point was dropped.
  m_state.position = points[count - 1];
}

// One figure per count, each from the next points; a count that runs past the points ends the
// list.
void MetafilePlayer::AppendFigures(const std::vector<MetafilePoint>& points,
                                   const std::vector<uint32_t>& counts, bool close) {
  size_t at = 0;
  for (uint32_t n : counts) {
    // Written as n > size - at so that the sum cannot overflow. Example: 5 points with counts {3,
    // 3} draw points 0 to 2, then stop, because 3 are needed and 2 remain.
    if (n > points.size() - at) break;
    if (n > 0) {
      cairo_move_to(m_cr, points[at].x, points[at].y);
      for (size_t i = 1; i < n; ++i) cairo_line_to(m_cr, points[at + i].x, points[at + i].y);
      if (close) cairo_close_path(m_cr);
    }
    at += n;
  }
}

void MetafilePlayer::PolyPolygon(const std::vector<MetafilePoint>& points,
                                 const std::vector<uint32_t>& counts) {
  if (!BeginShape()) return;
  AppendFigures(points, counts, true);
  FinishShape(true, true);
}

void MetafilePlayer::PolyPolyline(const std::vector<MetafilePoint>& points,
                                  const std::vector<uint32_t>& counts) {
  if (!BeginShape()) return;
  AppendFigures(points, counts, false);
  FinishShape(false, true);
}

void MetafilePlayer::Rectangle(double left, double top, double right, double bottom) {
  if (!BeginShape()) return;
  cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  FinishShape(true, true);
}

// Appends an elliptical arc from angle a0 to a1 (radians, y-down user space) as Bézier pieces of
// at most a quarter turn each, without touching cr's matrix (so a flat ellipse cannot make it
// singular). negative turns towards decreasing angles.
void MetafilePlayer::AppendArc(double cx, double cy, double rx, double ry, double a0, double a1,
                               bool negative, bool fullWhenEqual) {
  // The sweep is brought into the given direction, within one turn: [0, 2π) going forward, (-2π,
  // 0] going backward. Example: a0 = 3π/2 and a1 = 0 going forward give π/2. Equal angles give a
  // whole turn only with fullWhenEqual.
  double sweep = a1 - a0;
  if (negative) {
    while (sweep > 0) sweep -= 2 * kPi;
    if (sweep == 0 && fullWhenEqual) sweep = -2 * kPi;
  } else {
    while (sweep < 0) sweep += 2 * kPi;
    if (sweep == 0 && fullWhenEqual) sweep = 2 * kPi;
  }
  // Pieces of at most a quarter turn keep each cubic close to the ellipse: a whole turn makes 4
  // pieces, and a zero sweep still makes one point-like piece.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2))));
  const double step = sweep / pieces;
  // k is the handle length of a cubic that matches a circular arc of the step; for a quarter turn
  // it is about 0.5523, and it is scaled by rx and ry.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  const double x0 = cx + rx * std::cos(a), y0 = cy + ry * std::sin(a);
  // With a current point, for example the centre of a pie or the previous rounded corner, a
  // straight line joins it to the arc's start.
  if (cairo_has_current_point(m_cr)) {
    cairo_line_to(m_cr, x0, y0);
  } else {
    cairo_move_to(m_cr, x0, y0);
  }
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double ax = cx + rx * std::cos(a), ay = cy + ry * std::sin(a);
    const double bx = cx + rx * std::cos(b), by = cy + ry * std::sin(b);
    // The tangent at angle a is (-rx sin a, ry cos a): the first handle goes forward from a, and
    // the second goes back from b.
    cairo_curve_to(m_cr, ax - k * rx * std::sin(a), ay + k * ry * std::cos(a),
                   bx + k * rx * std::sin(b), by - k * ry * std::cos(b), bx, by);
    a = b;
  }
}

// Arcs run counter-clockwise on the canvas by default; a mapping that turns the y axis over
// turns the sense in logical space too.
bool MetafilePlayer::ArcIsNegative() const {
  cairo_matrix_t m;
  // Decreasing y-down angles turn counter-clockwise on the canvas, so the default gives true, and
  // a mirroring mapping (negative determinant) flips the answer. A transform that cannot be used
  // counts as not flipped.
  const bool flipped = LogicalToCanvas(m) && Determinant(m) < 0;
  const bool counterClockwise = !m_state.clockwiseArcs;
  return counterClockwise != flipped;
}

void MetafilePlayer::Ellipse(double left, double top, double right, double bottom) {
  if (!BeginShape()) return;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  // A new sub-path keeps the ellipse from joining a current point left in the bracket.
  cairo_new_sub_path(m_cr);
  // Equal angles with fullWhenEqual draw a whole turn, starting at the rightmost point.
  AppendArc(cx, cy, rx, ry, 0, 0, false, true);
  cairo_close_path(m_cr);
  FinishShape(true, true);
}

void MetafilePlayer::RoundRect(double left, double top, double right, double bottom, double width,
                               double height) {
  if (!BeginShape()) return;
  const double l = std::min(left, right), r = std::max(left, right);
  const double t = std::min(top, bottom), b = std::max(top, bottom);
  // The corner radii are capped at half the box, so corners never overlap: a box 10 wide with
  // width 30 gives rx 5.
  const double rx = std::min(std::fabs(width) / 2, (r - l) / 2);
  const double ry = std::min(std::fabs(height) / 2, (b - t) / 2);
  cairo_new_sub_path(m_cr);
  // Four quarter arcs, top right, bottom right, bottom left, top left; each AppendArc draws a
  // straight line from the previous corner, and these lines form the edges.
  AppendArc(r - rx, t + ry, rx, ry, -kPi / 2, 0, false, false);
  AppendArc(r - rx, b - ry, rx, ry, 0, kPi / 2, false, false);
  AppendArc(l + rx, b - ry, rx, ry, kPi / 2, kPi, false, false);
  AppendArc(l + rx, t + ry, rx, ry, kPi, 3 * kPi / 2, false, false);
  cairo_close_path(m_cr);
  FinishShape(true, true);
}

void MetafilePlayer::Arc(ArcKind kind, double left, double top, double right, double bottom,
                         MetafilePoint start, MetafilePoint end) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  // A flat box has no ellipse to take angles on, so nothing is drawn and ArcTo leaves the position
  // as it is.
  if (rx == 0 || ry == 0) return;
  // The angles are taken on the ellipse scaled to a unit circle, so start and end only give
  // directions and need not lie on the ellipse.
  const double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  const double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  const bool negative = ArcIsNegative();
  if (BeginShape()) {
    if (kind == ArcKind::kArcTo) {
      MoveToPosition();
    } else if (!m_inPath) {
      cairo_new_path(m_cr);
    } else {
      // Inside a bracket the arc starts its own figure instead of joining the previous one.
      cairo_new_sub_path(m_cr);
    }
    // A pie starts at the centre, so the arc begins with a line from it and closing returns to it;
    // a chord closes from end to start.
    if (kind == ArcKind::kPie) cairo_move_to(m_cr, cx, cy);
    AppendArc(cx, cy, rx, ry, a0, a1, negative, true);
    if (kind == ArcKind::kPie || kind == ArcKind::kChord) cairo_close_path(m_cr);
    const bool closed = kind == ArcKind::kPie || kind == ArcKind::kChord;
    // Only chords and pies are filled.
    FinishShape(closed, true);
  }
  // ArcTo leaves the position on the ellipse at the end angle, even when the arc could not be
  // drawn.
  if (kind == ArcKind::kArcTo) m_state.position = {cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
}

void MetafilePlayer::AngleArc(double x, double y, double radius, double startAngle,
                              double sweepAngle) {
  if (!std::isfinite(startAngle) || !std::isfinite(sweepAngle) || radius <= 0) return;
  // Degrees counter-clockwise with y pointing down on the page: negate for the y-down angle.
  const double a0 = -startAngle * kPi / 180;
  // The sweep is clamped to ten turns either way. Example: start 90 and sweep 90 give a0 = -π/2,
  // the top, and a sweep of -π/2 that ends at the leftmost point.
  const double sweep = std::clamp(-sweepAngle, -3600.0, 3600.0) * kPi / 180;
  if (BeginShape()) {
    MoveToPosition();
    // The direction follows the sign of the sweep, and a zero sweep draws only the line to the
    // start.
    AppendArc(x, y, radius, radius, a0, a0 + sweep, sweep < 0, false);
    FinishShape(false, true);
  }
  m_state.position = {x + radius * std::cos(a0 + sweep), y + radius * std::sin(a0 + sweep)};
}

void MetafilePlayer::SetPixel(double x, double y, uint32_t color) {
  cairo_matrix_t m;
  // The point itself goes to canvas pixels, so the filled square is one canvas pixel whatever the
  // mapping.
  if (m_inPath || !LogicalToCanvas(m)) return;
  cairo_matrix_transform_point(&m, &x, &y);
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
  // The whole pixel the point falls in: (3.7, 2.2) fills 3..4 by 2..3.
  cairo_rectangle(m_cr, std::floor(x), std::floor(y), 1, 1);
  if (!Afford(x, y, x + 1, y + 1)) return cairo_new_path(m_cr);
  SetColor(color);
  cairo_fill(m_cr);
}

// ---- paths ----

void MetafilePlayer::DiscardSavedPath() {
  if (m_savedPath != nullptr) cairo_path_destroy(m_savedPath);
  m_savedPath = nullptr;
}

void MetafilePlayer::BeginPath() {
  // A new bracket drops a path kept from an earlier EndPath, together with anything in cr's path.
  DiscardSavedPath();
  cairo_new_path(m_cr);
  m_inPath = true;
}

void MetafilePlayer::EndPath() {
  if (!m_inPath) return;
  // Outside a bracket the call returns at once, and the saved path stays.
  m_inPath = false;
  DiscardSavedPath();
  // cairo hands the path out in user coordinates: keep it in canvas pixels.
  cairo_identity_matrix(m_cr);
  // The player owns the copy until DiscardSavedPath destroys it.
  m_savedPath = cairo_copy_path(m_cr);
  cairo_new_path(m_cr);
}

void MetafilePlayer::AbortPath() {
  m_inPath = false;
  DiscardSavedPath();
  cairo_new_path(m_cr);
}

void MetafilePlayer::CloseFigure() {
  // Outside a bracket, or on an empty path, there is nothing to close.
  if (m_inPath && cairo_has_current_point(m_cr)) cairo_close_path(m_cr);
}

void MetafilePlayer::DrawSavedPath(bool fill, bool stroke) {
  if (m_inPath) EndPath();  // a fill inside an open bracket closes it, as Windows does
  // A failed copy, or no EndPath since the last use, draws nothing.
  if (m_savedPath == nullptr || m_savedPath->status != CAIRO_STATUS_SUCCESS) return;
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
  cairo_append_path(m_cr, m_savedPath);
  if (AffordCurrentPath(stroke ? StrokeReach() : 0)) {
    if (fill && m_state.brush) FillCurrent(*m_state.brush);
    if (stroke) StrokeCurrent();
  }
  cairo_new_path(m_cr);
  // The path is discarded even when coverage refused it, so the next fill needs a new bracket.
  DiscardSavedPath();
}

void MetafilePlayer::SelectClipPath(int32_t mode) {
  if (m_inPath) EndPath();
  if (m_savedPath == nullptr || m_savedPath->status != CAIRO_STATUS_SUCCESS) return;
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
  cairo_append_path(m_cr, m_savedPath);
  // The clip uses the polygon fill mode of the device context.
  cairo_set_fill_rule(m_cr,
                      m_state.windingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  ClipCurrent(mode);
  DiscardSavedPath();
}

}  // namespace fw
