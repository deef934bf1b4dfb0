#include "render/metafile_player.h"

namespace fw {
namespace {

// A rectangle larger than any canvas, for excluding areas from the clip.
constexpr double kEverywhere = 1e7;

}  // namespace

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
  if (!LogicalRectPath(left, top, right - left, bottom - top)) return;
  cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
  ClipCurrent(kRegionAnd);
}

void MetafilePlayer::ExcludeClipRect(double left, double top, double right, double bottom) {
  if (!LogicalRectPath(left, top, right - left, bottom - top)) return;
  ClipCurrent(kRegionDiff);
}

bool MetafilePlayer::AddRegionPath(const std::vector<MetafileRect>& rects, RegionSpace space) {
  cairo_matrix_t m = m_deviceToCanvas;
  if (space == RegionSpace::kLogical && !LogicalToCanvas(m)) return false;
  if (!UsableTransform(m)) return false;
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

}  // namespace fw
