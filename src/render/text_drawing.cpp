#include "render/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/utf.h"
#include "render/text_layout.h"

namespace fw {
namespace {

// Glyphs larger than this on the device are filled as outlines: cairo would otherwise render
// each one into a mask of its full size, however little of it lands on the surface.
constexpr double kLargestMaskedEm = 256;
// cairo's image surfaces stop at 32767 pixels a side; big pictures are drawn in tiles.
constexpr int32_t kTileSize = 4096;
// cairo takes glyph counts as int; long runs go in slices.
constexpr size_t kGlyphSlice = 65536;

double Radians(int32_t tenthsOfDegree) {
  return tenthsOfDegree / 1800.0 * std::numbers::pi;
}

void SetSourceColor(cairo_t* cr, uint32_t colorref) {
  cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                       ((colorref >> 16) & 0xFF) / 255.0);
}

// The run's frame: origin at the reference point, x along the line, y downwards across it.
struct RunFrame {
  double startX = 0;    // where the pen starts, after the horizontal alignment
  double baseline = 0;  // where the baseline lies, after the vertical alignment
};

RunFrame PlaceRun(const FontMetrics& metrics, double width, const TextStyle& style) {
  RunFrame frame;
  switch (style.horizontal) {
    case TextHorizontalAlign::kLeft:
      frame.startX = 0;
      break;
    case TextHorizontalAlign::kCenter:
      frame.startX = -std::floor(width / 2);
      break;
    case TextHorizontalAlign::kRight:
      frame.startX = -width;
      break;
  }
  switch (style.vertical) {
    case TextVerticalAlign::kTop:
      frame.baseline = metrics.ascent;
      break;
    case TextVerticalAlign::kBaseline:
      frame.baseline = 0;
      break;
    case TextVerticalAlign::kBottom:
      frame.baseline = -metrics.descent;
      break;
  }
  return frame;
}

TextAdvance AdvanceOf(double width, int32_t escapement) {
  const double angle = Radians(escapement);
  return {width, width * std::cos(angle), -width * std::sin(angle)};
}

// A rectangle of the run's frame.
struct Box {
  double x1, y1, x2, y2;
  bool Empty() const { return !(x1 < x2 && y1 < y2); }
  Box Intersect(const Box& other) const {
    return {std::max(x1, other.x1), std::max(y1, other.y1), std::min(x2, other.x2),
            std::min(y2, other.y2)};
  }
};

// What can reach the surface, in the current user space: cairo's clip extents (the surface
// itself when nothing is clipped).
Box VisibleBox(cairo_t* cr) {
  Box box;
  cairo_clip_extents(cr, &box.x1, &box.y1, &box.x2, &box.y2);
  return box;
}

// Filling only the visible part keeps coordinates within what cairo's fixed-point paths hold,
// however long the run or far off its start.
void FillBox(cairo_t* cr, const Box& box, const Box& visible) {
  const Box part = box.Intersect(visible);
  if (part.Empty()) return;
  cairo_rectangle(cr, part.x1, part.y1, part.x2 - part.x1, part.y2 - part.y1);
  cairo_fill(cr);
}

// User units per device pixel, near enough for line thickness.
double DevicePixel(cairo_t* cr) {
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const double area = std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx);
  return area > 0 ? 1 / std::sqrt(area) : 0;
}

// A horizontal line of the run, snapped to whole pixels so that it is as crisp as the glyphs.
Box LineBox(double startX, double width, double middle, double thickness, double pixel) {
  double height = std::max(pixel, std::round(thickness / pixel) * pixel);
  double top = std::round((middle - height / 2) / pixel) * pixel;
  return {startX, top, startX + width, top + height};
}

double DeviceEmSize(cairo_t* cr, const cairo_matrix_t& fontMatrix) {
  double ax = fontMatrix.xx, ay = fontMatrix.yx, bx = fontMatrix.xy, by = fontMatrix.yy;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  return std::max(std::hypot(ax, ay), std::hypot(bx, by));
}

// Adds the outlines of glyphs whose em is larger than kLargestScaledEm on cr's device to cr's
// path. A second context whose device is shrink times smaller than cr's makes them: its scaled
// font has a size FreeType takes, and its path, read back in user coordinates, which both
// contexts share, is the same path cr would have made.
void AppendLargeGlyphPath(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, double shrink) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* outliner = cairo_create(surface);
  cairo_matrix_t transform, smaller, shrunk;
  cairo_get_matrix(cr, &transform);
  cairo_matrix_init_scale(&smaller, 1 / shrink, 1 / shrink);
  cairo_matrix_multiply(&shrunk, &transform, &smaller);
  cairo_set_matrix(outliner, &shrunk);
  cairo_set_font_face(outliner, cairo_get_font_face(cr));
  cairo_matrix_t fontMatrix;
  cairo_get_font_matrix(cr, &fontMatrix);
  cairo_set_font_matrix(outliner, &fontMatrix);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(cr, options);
  cairo_set_font_options(outliner, options);
  cairo_font_options_destroy(options);
  cairo_glyph_path(outliner, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_path_t* path = cairo_copy_path(outliner);
  if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_destroy(outliner);
  cairo_surface_destroy(surface);
}

void DrawGlyphs(cairo_t* cr, const ResolvedFont& font, const TextLayout& layout,
                const RunFrame& frame, const Box& visible) {
  const FontMetrics& metrics = font.Metrics();
  const LogicalFont& request = font.Request();
  // Each glyph turns by its orientation; the frame already turned by the escapement. Both come
  // from the file as any 32-bit numbers: their difference is taken in 64 bits and as the
  // remainder of a full turn, which is the same angle.
  const auto glyphTurn =
      static_cast<int32_t>((int64_t{request.orientation} - request.escapement) % 3600);
  cairo_matrix_t turn, fontMatrix;
  cairo_matrix_init_rotate(&turn, -Radians(glyphTurn));
  const cairo_matrix_t plain = font.FontMatrix();
  cairo_matrix_multiply(&fontMatrix, &plain, &turn);
  cairo_set_font_face(cr, font.FontFace());
  cairo_set_font_matrix(cr, &fontMatrix);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);

  // Glyphs that cannot touch the visible box are dropped before cairo sees their coordinates.
  const double reach = 2 * (metrics.emHeight + metrics.emWidth) + metrics.cellHeight;
  const Box near{visible.x1 - reach, visible.y1 - reach, visible.x2 + reach, visible.y2 + reach};
  std::vector<cairo_glyph_t> shown;
  shown.reserve(std::min(layout.glyphs.size(), kGlyphSlice));
  const double deviceEm = DeviceEmSize(cr, fontMatrix);
  const bool asOutlines = deviceEm > kLargestMaskedEm;
  const auto flush = [&] {
    if (shown.empty()) return;
    if (deviceEm > kLargestScaledEm) {
      AppendLargeGlyphPath(cr, shown, deviceEm / kLargestScaledEm);
      cairo_fill(cr);
    } else if (asOutlines) {
      cairo_glyph_path(cr, shown.data(), static_cast<int>(shown.size()));
      cairo_fill(cr);
    } else {
      cairo_show_glyphs(cr, shown.data(), static_cast<int>(shown.size()));
    }
    shown.clear();
  };
  for (const cairo_glyph_t& glyph : layout.glyphs) {
    const double gx = frame.startX + glyph.x;
    const double gy = frame.baseline + glyph.y;
    if (gx < near.x1 || gx > near.x2 || gy < near.y1 || gy > near.y2) continue;
    shown.push_back({glyph.index, gx, gy});
    if (shown.size() == kGlyphSlice) flush();
  }
  flush();
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t byteLength) {
  const std::string_view prefix = text.substr(0, std::min(byteLength, text.size()));
  // Only the prefix is looked at, so that a caller's length may also mark the end of its buffer.
  // The last lead byte among its final four decides: if its sequence needs more bytes than the
  // prefix still holds, the character is cut and left out whole.
  const size_t size = prefix.size();
  for (size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<uint8_t>(prefix[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t length = Utf8SequenceLength(byte);
    return length > back ? prefix.substr(0, size - back) : prefix;
  }
  return prefix;
}

TextAdvance MeasureTextRun(const ResolvedFont& font, std::string_view utf8,
                           const TextStyle& style) {
  return AdvanceOf(LayOutText(font, utf8, style).width, font.Request().escapement);
}

TextAdvance DrawTextRun(cairo_t* cr, const ResolvedFont& font, double x, double y,
                        std::string_view utf8, const TextStyle& style) {
  const TextLayout layout = LayOutText(font, utf8, style);
  const TextAdvance advance = AdvanceOf(layout.width, font.Request().escapement);
  // A reference point that is no number would put cr itself into an error state for good.
  if (layout.glyphs.empty() || !std::isfinite(x) || !std::isfinite(y) ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return advance;
  const FontMetrics& metrics = font.Metrics();
  const LogicalFont& request = font.Request();

  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -Radians(request.escapement));
  const RunFrame frame = PlaceRun(metrics, layout.width, style);
  const Box visible = VisibleBox(cr);
  // A run written right to left by negative spacing still has one cell, from end to start.
  const double left = std::min(frame.startX, frame.startX + layout.width);
  const double span = std::abs(layout.width);
  if (style.opaque) {
    SetSourceColor(cr, style.backgroundColor);
    const double top = frame.baseline - metrics.ascent;
    FillBox(cr, {left, top, left + span, top + metrics.cellHeight}, visible);
  }
  SetSourceColor(cr, style.textColor);
  DrawGlyphs(cr, font, layout, frame, visible);
  const double pixel = DevicePixel(cr);
  if (pixel > 0 && request.underline) {
    FillBox(cr,
            LineBox(left, span, frame.baseline + metrics.underlineOffset,
                    metrics.underlineThickness, pixel),
            visible);
  }
  if (pixel > 0 && request.strikeout) {
    FillBox(cr,
            LineBox(left, span, frame.baseline - metrics.strikeoutOffset,
                    metrics.strikeoutThickness, pixel),
            visible);
  }
  cairo_restore(cr);
  return advance;
}

namespace {

// The pixels a run can reach, as a rectangle of the buffer (empty when it misses it).
struct PixelRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

PixelRect RunReach(const PixelBuffer& pixels, const ResolvedFont& font, double x, double y,
                   double width, const TextStyle& style) {
  const FontMetrics& metrics = font.Metrics();
  const RunFrame frame = PlaceRun(metrics, width, style);
  const double margin = metrics.emHeight + metrics.emWidth + 2;
  const double u1 = std::min(frame.startX, frame.startX + width) - margin;
  const double u2 = std::max(frame.startX, frame.startX + width) + margin;
  const double v1 = frame.baseline - metrics.ascent - margin;
  const double v2 = frame.baseline + metrics.descent + margin;
  const double angle = Radians(font.Request().escapement);
  const double c = std::cos(angle), s = std::sin(angle);
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const double u : {u1, u2}) {
    for (const double v : {v1, v2}) {
      const double px = x + u * c + v * s;
      const double py = y - u * s + v * c;
      left = std::min(left, px), right = std::max(right, px);
      top = std::min(top, py), bottom = std::max(bottom, py);
    }
  }
  PixelRect rect;
  rect.x1 = static_cast<int32_t>(std::clamp(std::floor(left), 0.0, double(pixels.width)));
  rect.x2 = static_cast<int32_t>(std::clamp(std::ceil(right), 0.0, double(pixels.width)));
  rect.y1 = static_cast<int32_t>(std::clamp(std::floor(top), 0.0, double(pixels.height)));
  rect.y2 = static_cast<int32_t>(std::clamp(std::ceil(bottom), 0.0, double(pixels.height)));
  return rect;
}

// Draws onto one tile of at most kTileSize a side. cairo sees the colour bytes of an opaque
// picture; the alpha bytes are put back afterwards, since text changes colour only.
void DrawTile(const PixelBuffer& pixels, const PixelRect& tile, const ResolvedFont& font, double x,
              double y, std::string_view utf8, const TextStyle& style) {
  const int32_t width = tile.x2 - tile.x1;
  const int32_t height = tile.y2 - tile.y1;
  uint8_t* origin = pixels.firstRow + static_cast<ptrdiff_t>(tile.y1) * pixels.stride +
                    static_cast<ptrdiff_t>(tile.x1) * 4;
  std::vector<uint8_t> alpha(static_cast<size_t>(width) * height);
  for (int32_t row = 0; row < height; ++row)
    for (int32_t col = 0; col < width; ++col)
      alpha[size_t(row) * width + col] = origin[ptrdiff_t(row) * pixels.stride + col * 4 + 3];

  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_RGB24, width, height, pixels.stride);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -tile.x1, -tile.y1);
  DrawTextRun(cr, font, x, y, utf8, style);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);

  for (int32_t row = 0; row < height; ++row)
    for (int32_t col = 0; col < width; ++col)
      origin[ptrdiff_t(row) * pixels.stride + col * 4 + 3] = alpha[size_t(row) * width + col];
}

}  // namespace

bool DrawTextOnPixels(const PixelBuffer& pixels, const ResolvedFont& font, double x, double y,
                      std::string_view utf8, const TextStyle& style) {
  if (pixels.firstRow == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
      pixels.stride % 4 != 0 || pixels.stride / 4 < pixels.width)
    return false;
  if (!std::isfinite(x) || !std::isfinite(y)) return true;  // lands nowhere
  const double width = LayOutText(font, utf8, style).width;
  const PixelRect reach = RunReach(pixels, font, x, y, width, style);
  for (int32_t top = reach.y1; top < reach.y2; top += std::min(kTileSize, reach.y2 - top)) {
    for (int32_t left = reach.x1; left < reach.x2; left += std::min(kTileSize, reach.x2 - left)) {
      const PixelRect tile{left, top, left + std::min(kTileSize, reach.x2 - left),
                           top + std::min(kTileSize, reach.y2 - top)};
      DrawTile(pixels, tile, font, x, y, utf8, style);
    }
  }
  return true;
}

}  // namespace fw
