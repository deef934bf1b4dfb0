#include "render/metafile_text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/utf.h"
#include "render/font_selection.h"
#include "render/text_drawing.h"

namespace fw {
namespace {

// Characters 0x80-0x9F of the Windows Western code page; 0 marks the five it leaves undefined.
const uint16_t kWesternHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Glyphs larger than this many canvas pixels are not drawn: the rasteriser would need memory in
// proportion to the square of the size.
constexpr double kMaxGlyphPixels = 4096;

LogicalFont ToLogicalFont(const MetafileLogFont* logFont) {
  LogicalFont font;
  if (logFont == nullptr) return font;  // the default font
  font.height = logFont->height;
  font.width = logFont->width;
  font.escapement = logFont->escapement;
  font.orientation = logFont->orientation;
  font.weight = logFont->weight;
  font.italic = logFont->italic;
  font.underline = logFont->underline;
  font.strikeout = logFont->strikeout;
  font.faceName = logFont->faceName;
  return font;
}

TextStyle MakeStyle(const MetafileDcState& state, const MetafileTextRun& run) {
  TextStyle style;
  switch (state.textAlign & kAlignHorizontalMask) {
    case kAlignRight:
      style.horizontal = TextHorizontalAlign::kRight;
      break;
    case kAlignCenter:
      style.horizontal = TextHorizontalAlign::kCenter;
      break;
    default:
      style.horizontal = TextHorizontalAlign::kLeft;
      break;
  }
  switch (state.textAlign & kAlignVerticalMask) {
    case kAlignBaseline:
      style.vertical = TextVerticalAlign::kBaseline;
      break;
    case kAlignBottom:
      style.vertical = TextVerticalAlign::kBottom;
      break;
    default:
      style.vertical = TextVerticalAlign::kTop;
      break;
  }
  style.textColor = state.textColor & 0xFFFFFF;
  // An opaque rectangle already paints the background; otherwise the mode decides.
  style.opaque = state.opaqueBackground && !(run.options & kTextOpaque);
  style.backgroundColor = state.backgroundColor & 0xFFFFFF;
  if (!run.advances.empty()) {
    style.advances = run.advances.data();
    style.advanceCount = run.advances.size();
  }
  return style;
}

const ResolvedFont* FontFor(MetafilePlayer& player) {
  const std::shared_ptr<const MetafileLogFont>& logFont = player.State().font;
  MetafileFontCache& cache = player.FontCache();
  if (cache.font && cache.logFont == logFont) return cache.font.get();
  cache.logFont = logFont;
  cache.font = SelectFont(ToLogicalFont(logFont.get()));
  return cache.font.get();
}

struct CanvasBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The run's cell (its advance by the font's cell height, placed by the alignment and turned by
// the escapement) as a box on the canvas: what the run covers, for the drawing budget and for
// the bounds of a drawing.
CanvasBox CellOnCanvas(const ResolvedFont& font, double width, const TextStyle& style,
                       MetafilePoint at, const cairo_matrix_t& space) {
  const FontMetrics& metrics = font.Metrics();
  double startX = 0;
  if (style.horizontal == TextHorizontalAlign::kCenter) startX = -width / 2;
  if (style.horizontal == TextHorizontalAlign::kRight) startX = -width;
  double top = 0;
  if (style.vertical == TextVerticalAlign::kBaseline) top = -metrics.ascent;
  if (style.vertical == TextVerticalAlign::kBottom) top = -metrics.cellHeight;
  const double angle = font.Request().escapement / 1800.0 * std::numbers::pi;
  const double c = std::cos(angle), s = std::sin(angle);
  CanvasBox box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const double u : {startX, startX + width}) {
    for (const double v : {top, top + metrics.cellHeight}) {
      // Counter-clockwise on a y-down space, about the reference point.
      double x = at.x + u * c + v * s, y = at.y - u * s + v * c;
      cairo_matrix_transform_point(&space, &x, &y);
      box.x1 = std::min(box.x1, x), box.x2 = std::max(box.x2, x);
      box.y1 = std::min(box.y1, y), box.y2 = std::max(box.y2, y);
    }
  }
  return box;
}

// Whether the glyphs are small enough on the canvas to be rasterised.
bool Drawable(const ResolvedFont& font, double det) {
  const double scale = std::sqrt(std::fabs(det));
  const double em = std::max(font.Metrics().cellHeight, font.Metrics().emWidth) * scale;
  return std::isfinite(em) && em <= kMaxGlyphPixels;
}

}  // namespace

std::string Utf16ToUtf8(const MetafileBytes& bytes, size_t offset, size_t units,
                        std::vector<double>* advances) {
  std::string out;
  std::vector<double> merged;
  const bool withAdvances = advances != nullptr && advances->size() >= units;
  for (size_t i = 0; i < units;) {
    const char16_t unit = bytes.U16(offset + 2 * i);
    const bool mayPair = IsHighSurrogate(unit) && i + 1 < units;
    const char16_t next = mayPair ? bytes.U16(offset + 2 * i + 2) : 0;
    const Utf16Character character = ReadUtf16Character(unit, next);
    double advance = withAdvances ? (*advances)[i] : 0;
    if (withAdvances && character.length == 2) advance += (*advances)[i + 1];
    AppendUtf8(out, character.value);
    merged.push_back(advance);
    i += character.length;
  }
  if (withAdvances) *advances = std::move(merged);
  return out;
}

std::string AnsiToUtf8(const MetafileBytes& bytes, size_t offset, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes.U8(offset + i);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) {
      cp = kWesternHigh[b - 0x80] != 0 ? kWesternHigh[b - 0x80] : kReplacementCharacter;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void DrawMetafileText(MetafilePlayer& player, const MetafileTextRun& run) {
  if (player.InPath()) return;  // text in a path bracket would need glyph outlines; skipped
  MetafileDcState& state = player.State();
  const bool updateCp = (state.textAlign & kAlignUpdateCp) != 0;
  const MetafilePoint at = updateCp ? state.position : run.reference;

  if ((run.options & kTextOpaque) && run.hasRect) {
    player.FillLogicalRect(run.left, run.top, run.right, run.bottom, state.backgroundColor);
  }
  if (run.utf8.empty()) return;

  cairo_matrix_t logical;
  if (!player.LogicalToCanvas(logical)) return;
  const ResolvedFont* font = FontFor(player);
  if (font == nullptr) return;

  // Text stands upright on the canvas even when the mapping turns the y axis over: mirror the
  // run's own space about its reference point in that case.
  const double det = logical.xx * logical.yy - logical.xy * logical.yx;
  cairo_matrix_t space = logical;
  if (det < 0) {
    cairo_matrix_t mirror;
    cairo_matrix_init(&mirror, 1, 0, 0, -1, 0, 2 * at.y);
    cairo_matrix_multiply(&space, &mirror, &logical);
  }
  const TextStyle style = MakeStyle(state, run);
  const TextAdvance measured = MeasureTextRun(*font, run.utf8, style);
  const CanvasBox cell = CellOnCanvas(*font, measured.width, style, at, space);
  if (player.Afford(cell.x1, cell.y1, cell.x2, cell.y2) && Drawable(*font, det)) {
    cairo_t* cr = player.Cairo();
    cairo_save(cr);
    if ((run.options & kTextClipped) && run.hasRect) {
      cairo_set_matrix(cr, &logical);
      cairo_new_path(cr);
      cairo_rectangle(cr, run.left, run.top, run.right - run.left, run.bottom - run.top);
      cairo_identity_matrix(cr);
      cairo_clip(cr);
    }
    cairo_set_matrix(cr, &space);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    DrawTextRun(cr, *font, at.x, at.y, run.utf8, style);
    cairo_restore(cr);
    cairo_new_path(cr);
  }
  if (updateCp) {
    state.position = {at.x + measured.dx, at.y + (det < 0 ? -measured.dy : measured.dy)};
  }
}

}  // namespace fw
