#include <algorithm>
#include <cmath>

#include "render/metafile_player.h"

namespace fw {
namespace {

// Wider pens would reach far outside any canvas; they are drawn this many pixels wide.
constexpr double kMaxPenWidth = 1e5;

double Red(uint32_t c) {
  return (c & 0xFF) / 255.0;
}
double Green(uint32_t c) {
  return ((c >> 8) & 0xFF) / 255.0;
}
double Blue(uint32_t c) {
  return ((c >> 16) & 0xFF) / 255.0;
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

// ---- pens and brushes ----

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

}  // namespace fw
