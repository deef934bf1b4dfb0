#include "render/metafile_player.h"

#include <algorithm>
#include <cmath>

namespace fw {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Transforms beyond these put points far outside any canvas cairo can address; such records
// draw nothing rather than wrapping around in cairo's fixed-point coordinates.
constexpr double kMaxScale = 1e6;
constexpr double kMinDeterminant = 1e-12;
constexpr double kMaxOffset = 1e9;
constexpr double kMaxPenWidth = 1e5;
// Pixels a whole playback may touch: about a second of filling.
constexpr double kWorkBudget = double(1 << 30);
// A rectangle larger than any canvas, for excluding areas from the clip.
constexpr double kEverywhere = 1e7;

double Red(uint32_t c) {
  return (c & 0xFF) / 255.0;
}
double Green(uint32_t c) {
  return ((c >> 8) & 0xFF) / 255.0;
}
double Blue(uint32_t c) {
  return ((c >> 16) & 0xFF) / 255.0;
}

bool Finite(double v) {
  return std::isfinite(v);
}

bool Usable(const cairo_matrix_t& m) {
  const double det = m.xx * m.yy - m.xy * m.yx;
  return Finite(m.xx) && Finite(m.yx) && Finite(m.xy) && Finite(m.yy) && Finite(m.x0) &&
         Finite(m.y0) && std::fabs(det) > kMinDeterminant && std::fabs(m.xx) < kMaxScale &&
         std::fabs(m.xy) < kMaxScale && std::fabs(m.yx) < kMaxScale &&
         std::fabs(m.yy) < kMaxScale && std::fabs(m.x0) < kMaxOffset &&
         std::fabs(m.y0) < kMaxOffset;
}

// While measuring, a box is only as good as cairo's fixed-point paths, which wrap around beyond
// about 2^23 pixels: a transform that could carry a 16-bit logical coordinate that far measures
// nothing, so that one absurd shape cannot throw the placement of a whole drawing.
bool Measurable(const cairo_matrix_t& m) {
  constexpr double kLogicalReach = 32768;
  constexpr double kMeasurableReach = 1 << 22;
  return kLogicalReach * (std::fabs(m.xx) + std::fabs(m.xy)) + std::fabs(m.x0) < kMeasurableReach &&
         kLogicalReach * (std::fabs(m.yx) + std::fabs(m.yy)) + std::fabs(m.y0) < kMeasurableReach;
}

std::shared_ptr<const MetafilePen> MakePen(uint32_t style, uint32_t color) {
  auto pen = std::make_shared<MetafilePen>();
  pen->style = style;
  pen->color = color;
  return pen;
}

std::shared_ptr<const MetafileBrush> MakeBrush(uint32_t style, uint32_t color) {
  auto brush = std::make_shared<MetafileBrush>();
  brush->style = style;
  brush->color = color;
  return brush;
}

// 8 x 8 hatch cells: one bit per pixel, most significant bit left.
const uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

uint32_t Premultiplied(uint32_t colorref) {
  return 0xFF000000u | (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

}  // namespace

void DrawnBox::Add(double x1, double y1, double x2, double y2) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  if (empty) {
    left = x1, top = y1, right = x2, bottom = y2;
    empty = false;
    return;
  }
  left = std::min(left, x1), top = std::min(top, y1);
  right = std::max(right, x2), bottom = std::max(bottom, y2);
}

MetafilePlayer::MetafilePlayer(cairo_t* cr, const MetafileMapping& mapping,
                               const cairo_matrix_t& deviceToCanvas, size_t objectSlots, Pass pass)
    : m_cr(cr), m_pass(pass), m_deviceToCanvas(deviceToCanvas), m_objects(objectSlots) {
  m_state.mapping = mapping;
  m_state.pen = MakePen(kPenSolid, 0x000000);
  m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
  // Windows draws without smoothing; crisp edges also keep flat areas one exact colour.
  cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

MetafilePlayer::~MetafilePlayer() {
  DiscardSavedPath();
}

// ---- objects ----

void MetafilePlayer::Select(const MetafileObject& object) {
  if (auto pen = std::get_if<std::shared_ptr<const MetafilePen>>(&object)) {
    m_state.pen = *pen;
  } else if (auto brush = std::get_if<std::shared_ptr<const MetafileBrush>>(&object)) {
    m_state.brush = *brush;
  } else if (auto font = std::get_if<std::shared_ptr<const MetafileLogFont>>(&object)) {
    m_state.font = *font;
  } else if (auto palette = std::get_if<std::shared_ptr<const MetafilePalette>>(&object)) {
    m_state.palette = *palette;
  } else if (auto region = std::get_if<std::shared_ptr<const MetafileRegion>>(&object)) {
    SelectClipRegion((*region)->rects, RegionSpace::kLogical, kRegionCopy);
  }
}

void MetafilePlayer::SelectStock(uint32_t index) {
  switch (index) {
    case kStockWhiteBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
      break;
    case kStockLightGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xC0C0C0);
      break;
    case kStockGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x808080);
      break;
    case kStockDarkGrayBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x404040);
      break;
    case kStockBlackBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0x000000);
      break;
    case kStockNullBrush:
      m_state.brush = MakeBrush(kBrushNull, 0);
      break;
    case kStockWhitePen:
      m_state.pen = MakePen(kPenSolid, 0xFFFFFF);
      break;
    case kStockBlackPen:
      m_state.pen = MakePen(kPenSolid, 0x000000);
      break;
    case kStockNullPen:
      m_state.pen = MakePen(kPenNull, 0);
      break;
    case kStockDcBrush:
      m_state.brush = MakeBrush(kBrushSolid, 0xFFFFFF);
      break;
    case kStockDcPen:
      m_state.pen = MakePen(kPenSolid, 0x000000);
      break;
    default:
      // Stock fonts and the default palette: back to the defaults.
      if (index >= 10 && index <= 17 && index != 15) m_state.font.reset();
      if (index == 15) m_state.palette.reset();
      break;
  }
}

// ---- mapping ----

void MetafilePlayer::ModifyWorldTransform(const cairo_matrix_t& xform, uint32_t mode) {
  cairo_matrix_t result;
  switch (mode) {
    case 1:
      cairo_matrix_init_identity(&m_state.world);
      return;
    case 2:  // the new transform applies before the current one
      cairo_matrix_multiply(&result, &xform, &m_state.world);
      break;
    case 3:
      cairo_matrix_multiply(&result, &m_state.world, &xform);
      break;
    case 4:
      result = xform;
      break;
    default:
      return;
  }
  // A singular or non-finite transform is refused and the old one stays.
  if (!Usable(result)) return;
  m_state.world = result;
}

bool MetafilePlayer::LogicalToCanvas(cairo_matrix_t& out) const {
  const cairo_matrix_t page = m_state.mapping.LogicalToDevice();
  cairo_matrix_t worldPage;
  cairo_matrix_multiply(&worldPage, &m_state.world, &page);
  cairo_matrix_multiply(&out, &worldPage, &m_deviceToCanvas);
  return Usable(out) && (m_pass != Pass::kMeasure || Measurable(out));
}

bool MetafilePlayer::ApplyLogicalTransform() {
  cairo_matrix_t m;
  if (!LogicalToCanvas(m)) return false;
  cairo_set_matrix(m_cr, &m);
  return true;
}

// How many canvas pixels one logical unit spans (the geometric mean of the two axes).
double MetafilePlayer::DeviceScale() const {
  cairo_matrix_t m;
  if (!LogicalToCanvas(m)) return 1.0;
  return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

bool MetafilePlayer::Afford(double x1, double y1, double x2, double y2) {
  if (m_pass == Pass::kMeasure) {
    m_drawn.Add(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    return false;
  }
  const double w =
      std::clamp(x2, 0.0, double(m_canvasWidth)) - std::clamp(x1, 0.0, double(m_canvasWidth));
  const double h =
      std::clamp(y2, 0.0, double(m_canvasHeight)) - std::clamp(y1, 0.0, double(m_canvasHeight));
  // Every operation costs at least one row, so that a stream of invisible operations is counted.
  m_work += std::max(w, 0.0) * std::max(h, 0.0) + m_canvasWidth;
  return m_work <= kWorkBudget;
}

bool MetafilePlayer::AffordCurrentPath(double margin) {
  double x1, y1, x2, y2;
  cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
  // cairo gives an empty path (or a lone move) as the box at the origin, which covers nothing.
  const bool nothing = x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0;
  if (nothing && m_pass == Pass::kMeasure) return false;
  return Afford(x1 - margin, y1 - margin, x2 + margin, y2 + margin);
}

// ---- device context stack ----

void MetafilePlayer::SaveDc() {
  if (static_cast<int>(m_saved.size()) >= kMaxSaveDepth) {
    ++m_ignoredSaves;
    return;
  }
  m_saved.push_back(m_state);
  cairo_save(m_cr);
}

void MetafilePlayer::RestoreDc(int32_t which) {
  const int64_t depth = int64_t(m_saved.size()) + m_ignoredSaves;
  int64_t target;
  if (which < 0) {
    target = depth + which;  // relative: -1 is the last save
  } else if (which > 0) {
    target = int64_t{which} - 1;  // absolute: the state as it was before save number `which`
  } else {
    return;
  }
  if (target < 0 || target >= depth) return;  // Windows fails such a restore and changes nothing
  for (int64_t level = depth; level > target; --level) {
    if (m_ignoredSaves > 0) {
      --m_ignoredSaves;
      continue;
    }
    m_state = std::move(m_saved.back());
    m_saved.pop_back();
    cairo_restore(m_cr);
  }
  // The antialias setting is part of cairo's saved state but never changes; keep it explicit.
  cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

// ---- drawing helpers ----

void MetafilePlayer::SetColor(uint32_t colorref, double alpha) {
  cairo_set_source_rgba(m_cr, Red(colorref), Green(colorref), Blue(colorref), alpha);
}

bool MetafilePlayer::SetBrushSource(const MetafileBrush& brush) {
  switch (brush.style) {
    case kBrushSolid:
      SetColor(brush.color);
      return true;
    case kBrushHatched: {
      const uint32_t hatch = brush.hatch < 6 ? brush.hatch : 0;
      cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cell);
        return false;
      }
      cairo_surface_flush(cell);
      uint8_t* data = cairo_image_surface_get_data(cell);
      const int stride = cairo_image_surface_get_stride(cell);
      const uint32_t ink = Premultiplied(brush.color);
      const uint32_t paper = m_state.opaqueBackground ? Premultiplied(m_state.backgroundColor) : 0u;
      for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) row[x] = (kHatches[hatch][y] >> (7 - x)) & 1 ? ink : paper;
      }
      cairo_surface_mark_dirty(cell);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cell);
      cairo_surface_destroy(cell);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_set_source(m_cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    case kBrushPattern:
    case kBrushDibPattern:
    case kBrushDibPatternPt: {
      if (!brush.pattern) return false;
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.pattern.get());
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_set_source(m_cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    default:
      return false;
  }
}

bool MetafilePlayer::BeginShape() {
  if (!ApplyLogicalTransform()) return false;
  if (!m_inPath) cairo_new_path(m_cr);
  return true;
}

void MetafilePlayer::FillCurrent(const MetafileBrush& brush) {
  cairo_identity_matrix(m_cr);
  if (!SetBrushSource(brush)) return;
  cairo_set_fill_rule(m_cr,
                      m_state.windingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill_preserve(m_cr);
}

void MetafilePlayer::StrokeCurrent() {
  const MetafilePen& pen = *m_state.pen;
  const uint32_t style = pen.style & kPenStyleMask;
  if (style == kPenNull) return;
  const double width = PenWidth();
  cairo_identity_matrix(m_cr);
  SetColor(pen.color);
  cairo_set_line_width(m_cr, width);
  const bool geometric = (pen.style & kPenGeometric) != 0 || pen.width > 1;
  cairo_line_cap_t cap = geometric ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT;
  if ((pen.style & kPenEndCapMask) == kPenEndCapSquare) cap = CAIRO_LINE_CAP_SQUARE;
  if ((pen.style & kPenEndCapMask) == kPenEndCapFlat) cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t join = geometric ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER;
  if ((pen.style & kPenJoinMask) == kPenJoinBevel) join = CAIRO_LINE_JOIN_BEVEL;
  if ((pen.style & kPenJoinMask) == kPenJoinMiter) join = CAIRO_LINE_JOIN_MITER;
  cairo_set_line_cap(m_cr, cap);
  cairo_set_line_join(m_cr, join);
  cairo_set_miter_limit(m_cr, std::clamp(m_state.miterLimit, 1.0, 100.0));

  std::vector<double> dashes;
  const double unit = std::max(1.0, width);
  switch (style) {
    case kPenDash:
      dashes = {18 * unit, 6 * unit};
      break;
    case kPenDot:
      dashes = {3 * unit, 3 * unit};
      break;
    case kPenDashDot:
      dashes = {9 * unit, 6 * unit, 3 * unit, 6 * unit};
      break;
    case kPenDashDotDot:
      dashes = {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit};
      break;
    case kPenUserStyle:
      for (double d : pen.dashes) dashes.push_back(std::max(1.0, d * DeviceScale()));
      break;
    default:
      break;
  }
  if (!dashes.empty()) {
    // Dashing costs one segment per dash: a pattern far finer than the figure is drawn solid
    // rather than as millions of segments.
    double period = 0;
    for (double d : dashes) period += d;
    double x1, y1, x2, y2;
    cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
    const double span = (x2 - x1) + (y2 - y1);
    if (period > 0 && span / period < 100000) {
      cairo_set_dash(m_cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    }
  }
  cairo_stroke_preserve(m_cr);
  cairo_set_dash(m_cr, nullptr, 0, 0);
}

// The selected pen's width in canvas pixels: one pixel for cosmetic pens.
double MetafilePlayer::PenWidth() const {
  const MetafilePen& pen = *m_state.pen;
  const double width = pen.width > 0 ? pen.width * DeviceScale() : 1.0;
  return std::clamp(width, 1.0, kMaxPenWidth);
}

// How far a stroke reaches beyond its path: half a wide pen. A one-pixel pen covers the
// pixels of the path itself, the right and bottom edges of a figure excluded, so it adds nothing.
double MetafilePlayer::StrokeReach() const {
  if ((m_state.pen->style & kPenStyleMask) == kPenNull) return 0;
  const double width = PenWidth();
  return width > 1 ? width / 2 : 0;
}

void MetafilePlayer::FinishShape(bool fill, bool stroke) {
  if (m_inPath) return;
  cairo_identity_matrix(m_cr);
  if (!AffordCurrentPath(stroke ? StrokeReach() : 0)) {
    cairo_new_path(m_cr);
    return;
  }
  if (fill && m_state.brush) FillCurrent(*m_state.brush);
  if (stroke) StrokeCurrent();
  cairo_new_path(m_cr);
}

void MetafilePlayer::MoveToPosition() {
  if (!cairo_has_current_point(m_cr)) cairo_move_to(m_cr, m_state.position.x, m_state.position.y);
}

// ---- lines and shapes ----

void MetafilePlayer::MoveTo(double x, double y) {
  m_state.position = {x, y};
  if (m_inPath && ApplyLogicalTransform()) cairo_move_to(m_cr, x, y);
}

void MetafilePlayer::LineTo(double x, double y) {
  if (BeginShape()) {
    MoveToPosition();
    cairo_line_to(m_cr, x, y);
    FinishShape(false, true);
  }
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
  for (size_t i = 1; i + 2 < points.size(); i += 3) {
    cairo_curve_to(m_cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                   points[i + 2].x, points[i + 2].y);
  }
  FinishShape(false, true);
}

void MetafilePlayer::PolyBezierTo(const std::vector<MetafilePoint>& points) {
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
  m_state.position = points[count - 1];
}

// One figure per count, each from the next points; a count that runs past the points ends the
// list.
void MetafilePlayer::AppendFigures(const std::vector<MetafilePoint>& points,
                                   const std::vector<uint32_t>& counts, bool close) {
  size_t at = 0;
  for (uint32_t n : counts) {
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
  double sweep = a1 - a0;
  if (negative) {
    while (sweep > 0) sweep -= 2 * kPi;
    if (sweep == 0 && fullWhenEqual) sweep = -2 * kPi;
  } else {
    while (sweep < 0) sweep += 2 * kPi;
    if (sweep == 0 && fullWhenEqual) sweep = 2 * kPi;
  }
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2))));
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  const double x0 = cx + rx * std::cos(a), y0 = cy + ry * std::sin(a);
  if (cairo_has_current_point(m_cr)) {
    cairo_line_to(m_cr, x0, y0);
  } else {
    cairo_move_to(m_cr, x0, y0);
  }
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double ax = cx + rx * std::cos(a), ay = cy + ry * std::sin(a);
    const double bx = cx + rx * std::cos(b), by = cy + ry * std::sin(b);
    cairo_curve_to(m_cr, ax - k * rx * std::sin(a), ay + k * ry * std::cos(a),
                   bx + k * rx * std::sin(b), by - k * ry * std::cos(b), bx, by);
    a = b;
  }
}

// Arcs run counter-clockwise on the canvas by default; a mapping that turns the y axis over
// turns the sense in logical space too.
bool MetafilePlayer::ArcIsNegative() const {
  cairo_matrix_t m;
  const bool flipped = LogicalToCanvas(m) && (m.xx * m.yy - m.xy * m.yx) < 0;
  const bool counterClockwise = !m_state.clockwiseArcs;
  return counterClockwise != flipped;
}

void MetafilePlayer::Ellipse(double left, double top, double right, double bottom) {
  if (!BeginShape()) return;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  cairo_new_sub_path(m_cr);
  AppendArc(cx, cy, rx, ry, 0, 0, false, true);
  cairo_close_path(m_cr);
  FinishShape(true, true);
}

void MetafilePlayer::RoundRect(double left, double top, double right, double bottom, double width,
                               double height) {
  if (!BeginShape()) return;
  const double l = std::min(left, right), r = std::max(left, right);
  const double t = std::min(top, bottom), b = std::max(top, bottom);
  const double rx = std::min(std::fabs(width) / 2, (r - l) / 2);
  const double ry = std::min(std::fabs(height) / 2, (b - t) / 2);
  cairo_new_sub_path(m_cr);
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
  if (rx == 0 || ry == 0) return;
  const double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  const double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  const bool negative = ArcIsNegative();
  if (BeginShape()) {
    if (kind == ArcKind::kArcTo) {
      MoveToPosition();
    } else if (!m_inPath) {
      cairo_new_path(m_cr);
    } else {
      cairo_new_sub_path(m_cr);
    }
    if (kind == ArcKind::kPie) cairo_move_to(m_cr, cx, cy);
    AppendArc(cx, cy, rx, ry, a0, a1, negative, true);
    if (kind == ArcKind::kPie || kind == ArcKind::kChord) cairo_close_path(m_cr);
    const bool closed = kind == ArcKind::kPie || kind == ArcKind::kChord;
    FinishShape(closed, true);
  }
  if (kind == ArcKind::kArcTo) m_state.position = {cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
}

void MetafilePlayer::AngleArc(double x, double y, double radius, double startAngle,
                              double sweepAngle) {
  if (!std::isfinite(startAngle) || !std::isfinite(sweepAngle) || radius <= 0) return;
  // Degrees counter-clockwise with y pointing down on the page: negate for the y-down angle.
  const double a0 = -startAngle * kPi / 180;
  const double sweep = std::clamp(-sweepAngle, -3600.0, 3600.0) * kPi / 180;
  if (BeginShape()) {
    MoveToPosition();
    AppendArc(x, y, radius, radius, a0, a0 + sweep, sweep < 0, false);
    FinishShape(false, true);
  }
  m_state.position = {x + radius * std::cos(a0 + sweep), y + radius * std::sin(a0 + sweep)};
}

void MetafilePlayer::SetPixel(double x, double y, uint32_t color) {
  cairo_matrix_t m;
  if (m_inPath || !LogicalToCanvas(m)) return;
  cairo_matrix_transform_point(&m, &x, &y);
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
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
  DiscardSavedPath();
  cairo_new_path(m_cr);
  m_inPath = true;
}

void MetafilePlayer::EndPath() {
  if (!m_inPath) return;
  m_inPath = false;
  DiscardSavedPath();
  // cairo hands the path out in user coordinates: keep it in canvas pixels.
  cairo_identity_matrix(m_cr);
  m_savedPath = cairo_copy_path(m_cr);
  cairo_new_path(m_cr);
}

void MetafilePlayer::AbortPath() {
  m_inPath = false;
  DiscardSavedPath();
  cairo_new_path(m_cr);
}

void MetafilePlayer::CloseFigure() {
  if (m_inPath && cairo_has_current_point(m_cr)) cairo_close_path(m_cr);
}

void MetafilePlayer::DrawSavedPath(bool fill, bool stroke) {
  if (m_inPath) EndPath();  // a fill inside an open bracket closes it, as Windows does
  if (m_savedPath == nullptr || m_savedPath->status != CAIRO_STATUS_SUCCESS) return;
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
  cairo_append_path(m_cr, m_savedPath);
  if (AffordCurrentPath(stroke ? StrokeReach() : 0)) {
    if (fill && m_state.brush) FillCurrent(*m_state.brush);
    if (stroke) StrokeCurrent();
  }
  cairo_new_path(m_cr);
  DiscardSavedPath();
}

void MetafilePlayer::SelectClipPath(int32_t mode) {
  if (m_inPath) EndPath();
  if (m_savedPath == nullptr || m_savedPath->status != CAIRO_STATUS_SUCCESS) return;
  cairo_identity_matrix(m_cr);
  cairo_new_path(m_cr);
  cairo_append_path(m_cr, m_savedPath);
  cairo_set_fill_rule(m_cr,
                      m_state.windingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  ClipCurrent(mode);
  DiscardSavedPath();
}

// ---- clipping ----

// Combines the current path (canvas coordinates, fill rule already set) with the clip. cairo
// can only narrow a clip: the union forms widen it to everything instead, which draws more than
// intended rather than losing drawing.
void MetafilePlayer::ClipCurrent(int32_t mode) {
  switch (mode) {
    case kRegionCopy:
      cairo_reset_clip(m_cr);
      cairo_clip(m_cr);
      break;
    case kRegionAnd:
      cairo_clip(m_cr);
      break;
    case kRegionDiff: {
      cairo_rectangle(m_cr, -kEverywhere, -kEverywhere, 2 * kEverywhere, 2 * kEverywhere);
      cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(m_cr);
      break;
    }
    case kRegionOr:
    case kRegionXor:
      cairo_reset_clip(m_cr);
      break;
    default:
      break;
  }
  cairo_new_path(m_cr);
}

void MetafilePlayer::IntersectClipRect(double left, double top, double right, double bottom) {
  if (!ApplyLogicalTransform()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  cairo_identity_matrix(m_cr);
  cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
  ClipCurrent(kRegionAnd);
}

void MetafilePlayer::ExcludeClipRect(double left, double top, double right, double bottom) {
  if (!ApplyLogicalTransform()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  cairo_identity_matrix(m_cr);
  ClipCurrent(kRegionDiff);
}

bool MetafilePlayer::AddRegionPath(const std::vector<MetafileRect>& rects, RegionSpace space) {
  cairo_matrix_t m = m_deviceToCanvas;
  if (space == RegionSpace::kLogical && !LogicalToCanvas(m)) return false;
  if (!Usable(m)) return false;
  cairo_set_matrix(m_cr, &m);
  cairo_new_path(m_cr);
  for (const auto& r : rects) {
    cairo_rectangle(m_cr, r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top);
  }
  cairo_identity_matrix(m_cr);
  cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
  return true;
}

void MetafilePlayer::SelectClipRegion(const std::vector<MetafileRect>& rects, RegionSpace space,
                                      int32_t mode) {
  if (rects.empty() && mode == kRegionCopy) {
    cairo_reset_clip(m_cr);  // no region: no clipping at all
    return;
  }
  if (!AddRegionPath(rects, space)) return;
  ClipCurrent(mode);
}

void MetafilePlayer::FillRegion(const std::vector<MetafileRect>& rects, RegionSpace space,
                                const MetafileBrush* brush) {
  if (brush == nullptr || m_inPath || !AddRegionPath(rects, space)) return;
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  FillCurrent(*brush);
  cairo_new_path(m_cr);
}

void MetafilePlayer::InvertRegion(const std::vector<MetafileRect>& rects, RegionSpace space) {
  if (m_inPath || !AddRegionPath(rects, space)) return;
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(m_cr, 1, 1, 1);
  cairo_fill(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
}

void MetafilePlayer::FillLogicalRect(double left, double top, double right, double bottom,
                                     uint32_t color) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, left, top, right - left, bottom - top);
  cairo_identity_matrix(m_cr);
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  SetColor(color);
  cairo_fill(m_cr);
}

// ---- bitmaps ----

bool MetafilePlayer::MeasureImage(double destX, double destY, double destW, double destH) {
  if (m_pass != Pass::kMeasure) return false;
  if (m_inPath || destW == 0 || destH == 0 || !ApplyLogicalTransform()) return true;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, destX, destY, destW, destH);
  cairo_identity_matrix(m_cr);
  AffordCurrentPath(0);
  cairo_new_path(m_cr);
  return true;
}

void MetafilePlayer::DrawImage(cairo_surface_t* image, double srcX, double srcY, double srcW,
                               double srcH, double destX, double destY, double destW, double destH,
                               uint32_t rop, double alpha) {
  if (image == nullptr || m_inPath || srcW == 0 || srcH == 0 || destW == 0 || destH == 0) return;
  if (!ApplyLogicalTransform()) return;
  cairo_matrix_t place;
  cairo_matrix_init(&place, destW / srcW, 0, 0, destH / srcH, destX - srcX * destW / srcW,
                    destY - srcY * destH / srcH);
  cairo_matrix_t logical, full;
  cairo_get_matrix(m_cr, &logical);
  cairo_matrix_multiply(&full, &place, &logical);
  if (!Usable(full)) return;
  cairo_set_matrix(m_cr, &full);
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, srcX, srcY, srcW, srcH);
  cairo_set_source_surface(m_cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (rop) {
    case kRopSrcAnd:
      op = CAIRO_OPERATOR_MULTIPLY;  // AND of black-and-white masks
      break;
    case kRopSrcPaint:
      op = CAIRO_OPERATOR_LIGHTEN;  // OR of black-and-white masks
      break;
    case kRopSrcInvert:
      op = CAIRO_OPERATOR_DIFFERENCE;  // XOR of black-and-white masks
      break;
    default:
      break;
  }
  cairo_set_operator(m_cr, op);
  cairo_identity_matrix(m_cr);
  if (!AffordCurrentPath(0)) {
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    return cairo_new_path(m_cr);
  }
  if (alpha < 1.0) {
    cairo_save(m_cr);
    cairo_clip(m_cr);
    cairo_paint_with_alpha(m_cr, std::max(0.0, alpha));
    cairo_restore(m_cr);
  } else {
    cairo_fill(m_cr);
  }
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  cairo_new_path(m_cr);
}

void MetafilePlayer::PatBlt(double left, double top, double width, double height, uint32_t rop) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, left, top, width, height);
  cairo_identity_matrix(m_cr);
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  bool drawn = true;
  switch (rop) {
    case kRopBlackness:
      cairo_set_source_rgb(m_cr, 0, 0, 0);
      break;
    case kRopWhiteness:
      cairo_set_source_rgb(m_cr, 1, 1, 1);
      break;
    case kRopDstInvert:
      cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
      cairo_set_source_rgb(m_cr, 1, 1, 1);
      break;
    case kRopPatInvert:
      cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
      drawn = m_state.brush && SetBrushSource(*m_state.brush);
      break;
    case kRopDstCopy:
      drawn = false;
      break;
    default:
      drawn = m_state.brush && SetBrushSource(*m_state.brush);
      break;
  }
  if (drawn) cairo_fill(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  cairo_new_path(m_cr);
}

void MetafilePlayer::GradientRect(const GradientVertex& a, const GradientVertex& b, bool vertical) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  cairo_pattern_t* pattern = vertical ? cairo_pattern_create_linear(0, a.y, 0, b.y)
                                      : cairo_pattern_create_linear(a.x, 0, b.x, 0);
  cairo_pattern_add_color_stop_rgb(pattern, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(pattern, 1, b.r, b.g, b.b);
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, a.x, a.y, b.x - a.x, b.y - a.y);
  cairo_set_source(m_cr, pattern);  // the pattern takes the logical space of the rectangle
  cairo_pattern_destroy(pattern);
  cairo_identity_matrix(m_cr);
  if (AffordCurrentPath(0)) cairo_fill(m_cr);
  cairo_new_path(m_cr);
}

void MetafilePlayer::GradientTriangle(const GradientVertex& a, const GradientVertex& b,
                                      const GradientVertex& c) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, a.x, a.y);
  cairo_mesh_pattern_line_to(mesh, b.x, b.y);
  cairo_mesh_pattern_line_to(mesh, c.x, c.y);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, a.r, a.g, a.b);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, b.r, b.g, b.b);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c.r, c.g, c.b);
  cairo_mesh_pattern_end_patch(mesh);
  cairo_new_path(m_cr);
  cairo_move_to(m_cr, a.x, a.y);
  cairo_line_to(m_cr, b.x, b.y);
  cairo_line_to(m_cr, c.x, c.y);
  cairo_close_path(m_cr);
  cairo_set_source(m_cr, mesh);
  cairo_pattern_destroy(mesh);
  cairo_identity_matrix(m_cr);
  if (AffordCurrentPath(0)) cairo_fill(m_cr);
  cairo_new_path(m_cr);
}

}  // namespace fw
