/*
 * Fills, bitmaps, pattern blits and gradients, which draw straight onto the canvas rather than as
 * pen-and-brush shapes. Each one builds its area under the logical transform, then sets cr's
 * matrix back to the identity so that the path is in canvas pixels, and passes it through
 * AffordCurrentPath. It then draws and leaves the OVER operator and an empty path behind. None of
 * them draws while a path bracket is open.
 */
#include <algorithm>

#include "render/metafile_player.h"

namespace fw {

// ---- fills ----

void MetafilePlayer::FillLogicalRect(double left, double top, double right, double bottom,
                                     uint32_t color) {
  // LogicalRectPath leaves the rectangle as cr's only path, in canvas pixels; an unusable
  // transform skips the fill.
  if (m_inPath || !LogicalRectPath(left, top, right - left, bottom - top)) return;
  // A refused box still clears the path, so that the rectangle does not leak into the next
  // operation.
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  SetColor(color);
  cairo_fill(m_cr);
}

// ---- bitmaps ----

bool MetafilePlayer::MeasureImage(double destX, double destY, double destW, double destH) {
  // While drawing, false tells the caller to decode the bitmap and call DrawImage.
  if (!m_coverage.Measuring()) return false;
  // Destinations that cover nothing or cannot be placed still return true, so the caller skips
  // decoding.
  if (m_inPath || destW == 0 || destH == 0 || !LogicalRectPath(destX, destY, destW, destH)) {
    return true;
  }
  // The verdict is ignored: measuring only adds the box.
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
  // place maps source pixels onto the logical destination. Example: srcX 10, srcW 20, destX 100,
  // destW 40 give scale 2 and offset 80, so pixel 10 lands at 100 and pixel 30 at 140.
  cairo_matrix_init(&place, destW / srcW, 0, 0, destH / srcH, destX - srcX * destW / srcW,
                    destY - srcY * destH / srcH);
  cairo_matrix_t logical, full;
  cairo_get_matrix(m_cr, &logical);
  // place applies first and logical second, so full takes source pixels straight to the canvas.
  cairo_matrix_multiply(&full, &place, &logical);
  if (!UsableTransform(full)) return;
  cairo_set_matrix(m_cr, &full);
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, srcX, srcY, srcW, srcH);
  // The source is set while full is current, which ties image pixel (0,0) to its place on the
  // canvas.
  cairo_set_source_surface(m_cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
  // Raster operations other than the three below draw as a plain copy.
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
  // cairo keeps the path in device space, so the identity matrix lets AffordCurrentPath see canvas
  // pixels.
  cairo_identity_matrix(m_cr);
  if (!AffordCurrentPath(0)) {
    // The operator is restored before returning, so that later drawing is not combined by this
    // rop.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    return cairo_new_path(m_cr);
  }
  // cairo_paint_with_alpha takes no path, so the rectangle becomes a clip between save and
  // restore, and the restore drops it; a negative alpha paints nothing.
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
  if (m_inPath || !LogicalRectPath(left, top, width, height)) return;
  if (!AffordCurrentPath(0)) return cairo_new_path(m_cr);
  // drawn false leaves the canvas unchanged, but the operator and the path are still reset.
  bool drawn = true;
  switch (rop) {
    case kRopBlackness:
      cairo_set_source_rgb(m_cr, 0, 0, 0);
      break;
    case kRopWhiteness:
      cairo_set_source_rgb(m_cr, 1, 1, 1);
      break;
    case kRopDstInvert:
      // DIFFERENCE with white turns each colour channel d into 1 - d.
      cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
      cairo_set_source_rgb(m_cr, 1, 1, 1);
      break;
    case kRopPatInvert:
      cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
      // The selected brush is the pattern; without a brush, or when its source cannot be set,
      // nothing is filled.
      drawn = m_state.brush && SetBrushSource(*m_state.brush);
      break;
    case kRopDstCopy:
      drawn = false;
      break;
    default:
      // Every other rop, PatCopy included, fills with the selected brush.
      drawn = m_state.brush && SetBrushSource(*m_state.brush);
      break;
  }
  if (drawn) cairo_fill(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
  cairo_new_path(m_cr);
}

void MetafilePlayer::GradientRect(const GradientVertex& a, const GradientVertex& b, bool vertical) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  // Colour stop 0 is a's colour and stop 1 is b's, along x or along y in logical units.
  cairo_pattern_t* pattern = vertical ? cairo_pattern_create_linear(0, a.y, 0, b.y)
                                      : cairo_pattern_create_linear(a.x, 0, b.x, 0);
  cairo_pattern_add_color_stop_rgb(pattern, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(pattern, 1, b.r, b.g, b.b);
  cairo_new_path(m_cr);
  // When b lies left of or above a, the width or height is negative, and cairo accepts it.
  cairo_rectangle(m_cr, a.x, a.y, b.x - a.x, b.y - a.y);
  cairo_set_source(m_cr, pattern);  // the pattern takes the logical space of the rectangle
  // The context holds its own reference, so this releases only the local one.
  cairo_pattern_destroy(pattern);
  cairo_identity_matrix(m_cr);
  if (AffordCurrentPath(0)) cairo_fill(m_cr);
  cairo_new_path(m_cr);
}

void MetafilePlayer::GradientTriangle(const GradientVertex& a, const GradientVertex& b,
                                      const GradientVertex& c) {
  if (m_inPath || !ApplyLogicalTransform()) return;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  // Three sides make a triangular patch, whose corners 0, 1 and 2 take the colours of a, b and c.
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, a.x, a.y);
  cairo_mesh_pattern_line_to(mesh, b.x, b.y);
  cairo_mesh_pattern_line_to(mesh, c.x, c.y);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, a.r, a.g, a.b);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, b.r, b.g, b.b);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c.r, c.g, c.b);
  cairo_mesh_pattern_end_patch(mesh);
  cairo_new_path(m_cr);
  // The fill path is the same triangle, so the fill covers just the patch.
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
