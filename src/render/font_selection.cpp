#include "render/font_selection.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ascii_case.h"

namespace fw {
namespace {

// A font of height 0 gets the cell of the classic system font.
constexpr double kDefaultCellHeight = 16.0;
// Bounds on the em size: below, glyphs vanish anyway; above, sizes stop meaning anything and
// FreeType's fixed-point scales would overflow.
constexpr double kMinEm = 1.0 / 64;
constexpr double kMaxEm = 65535.0;
// The horizontal shear of a synthetic oblique, as a fraction of the em height.
constexpr double kObliqueShear = 0.2;

// The face's own measurements, in font units.
struct FaceUnits {
  double unitsPerEm = 2048;
  double ascent = 1638;  // top of the cell above the baseline
  double descent = 410;  // bottom of the cell below the baseline
  double averageWidth = 0;
  double underlinePosition = -205;  // middle of the underline, negative below the baseline
  double underlineThickness = 102;
  double strikeoutPosition = 530;  // middle of the strike-out line above the baseline
  double strikeoutThickness = 102;
  int weightClass = 400;  // of the face itself, whatever the match pretended
  bool italic = false;    // italic or oblique by design
};

struct FcPatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

std::string PatternString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
    return {};
  return reinterpret_cast<const char*>(value);
}

int PatternInteger(FcPattern* pattern, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// "MS Sans Serif" is the bitmap face programs name when they mean "the usual sans face"; no
// scalable face answers to it, so it goes the way of unknown names.
bool MeansDefaultSans(const std::string& name) {
  // Up to its first NUL, which is where fontconfig would end the name too.
  return name.empty() || EqualsIgnoringAsciiCase(name.c_str(), "MS Sans Serif");
}

// Weight as a program gives it: 0 is "don't care" (normal); the rest is clamped to the scale.
int ClampWeight(int32_t weight) {
  if (weight <= 0) return 400;
  return std::clamp<int32_t>(weight, 1, 1000);
}

PatternPtr MatchFace(const LogicalFont& request) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  const std::string family = MeansDefaultSans(request.faceName) ? "sans-serif" : request.faceName;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddDouble(pattern.get(), FC_WEIGHT,
                     FcWeightFromOpenTypeDouble(ClampWeight(request.weight)));
  FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return nullptr;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return nullptr;
  return match;
}

// Reads what a rasteriser's text metrics are made of: the Windows ascent and descent of the
// OS/2 table (they define the cell), its average width and strike-out line, and the underline
// of the post table (FreeType gives its middle). Faces without an OS/2 table fall back to the
// horizontal header and common proportions.
bool ReadFaceUnits(const std::string& file, int index, FaceUnits& units) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool ok = FT_New_Face(library, file.c_str(), index, &face) == 0;
  if (ok && face->units_per_EM > 0) {
    units.unitsPerEm = face->units_per_EM;
    units.ascent = face->ascender;
    units.descent = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      units.ascent = os2->usWinAscent;
      units.descent = os2->usWinDescent;
      units.averageWidth = os2->xAvgCharWidth;
      // The table gives the top of the stroke.
      units.strikeoutPosition = os2->yStrikeoutPosition - os2->yStrikeoutSize / 2.0;
      units.strikeoutThickness = os2->yStrikeoutSize;
    } else {
      units.strikeoutPosition = 0.25 * units.unitsPerEm;
      units.strikeoutThickness = 0;
    }
    units.weightClass = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass > 0)
      units.weightClass = os2->usWeightClass;
    units.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    units.underlinePosition = face->underline_position;
    units.underlineThickness = face->underline_thickness;
  } else if (ok) {
    ok = false;  // a bitmap-only face: no scalable metrics
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

// Replaces what a damaged or minimal face leaves unusable with common proportions, so that every
// metric is finite and positive.
void Repair(FaceUnits& units) {
  const double em = units.unitsPerEm;
  if (!(units.ascent + units.descent > 0) || units.ascent < 0 || units.descent < 0) {
    units.ascent = 0.8 * em;
    units.descent = 0.2 * em;
  }
  if (!(units.averageWidth > 0)) units.averageWidth = 0.5 * em;
  if (!(units.underlineThickness > 0)) units.underlineThickness = em / 14;
  if (!(units.strikeoutThickness > 0)) units.strikeoutThickness = units.underlineThickness;
  if (units.underlinePosition >= 0) units.underlinePosition = -0.1 * em;
}

FontMetrics ScaleMetrics(const LogicalFont& request, const FaceUnits& units) {
  const double em = units.unitsPerEm;
  const double cellUnits = units.ascent + units.descent;
  // A cell height becomes a whole em, as a TrueType rasteriser sizes glyphs in whole pixels
  // per em; the cell then comes out within a unit of what was asked.
  double emHeight;
  if (request.height > 0) {
    emHeight = std::max(1.0, std::round(request.height * em / cellUnits));
  } else if (request.height < 0) {
    emHeight = -static_cast<double>(request.height);
  } else {
    emHeight = std::round(kDefaultCellHeight * em / cellUnits);
  }
  emHeight = std::clamp(emHeight, kMinEm, kMaxEm);
  double emWidth = emHeight;
  if (request.width != 0) {
    emWidth = std::abs(static_cast<double>(request.width)) * em / units.averageWidth;
    emWidth = std::clamp(emWidth, kMinEm, kMaxEm);
  }
  const double scale = emHeight / em;
  FontMetrics metrics;
  metrics.ascent = std::round(units.ascent * scale);
  metrics.descent = std::round(units.descent * scale);
  metrics.cellHeight = metrics.ascent + metrics.descent;
  metrics.emHeight = emHeight;
  metrics.emWidth = emWidth;
  metrics.internalLeading = std::max(0.0, metrics.cellHeight - emHeight);
  metrics.averageCharWidth = units.averageWidth * emWidth / em;
  metrics.underlineOffset = -units.underlinePosition * scale;
  metrics.underlineThickness = units.underlineThickness * scale;
  metrics.strikeoutOffset = units.strikeoutPosition * scale;
  metrics.strikeoutThickness = units.strikeoutThickness * scale;
  return metrics;
}

// fontconfig links its configuration and its patterns together with offsets instead of pointers,
// which a leak checker cannot follow, so a sanitizer build frees them at exit (or when the module
// is unloaded) for real leaks to stand out. cairo's font caches go first: they keep copies of
// the patterns our faces were made from, whose elements would otherwise look lost.
#if defined(__SANITIZE_ADDRESS__)
#define FW_FREE_FONTCONFIG_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_FREE_FONTCONFIG_AT_EXIT 1
#endif
#endif

bool InitFontconfig() {
  static const bool ready = [] {
    if (!FcInit()) return false;
#ifdef FW_FREE_FONTCONFIG_AT_EXIT
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
#endif
    return true;
  }();
  return ready;
}

}  // namespace

ResolvedFont::~ResolvedFont() {
  if (m_face != nullptr) cairo_font_face_destroy(m_face);
}

cairo_matrix_t ResolvedFont::FontMatrix() const {
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, m_metrics.emWidth, m_metrics.emHeight);
  // Glyph space has y downwards: leaning the tops to the right moves x against y.
  if (m_syntheticOblique) matrix.xy = -kObliqueShear * m_metrics.emHeight;
  return matrix;
}

std::unique_ptr<ResolvedFont> SelectFont(const LogicalFont& request) {
  if (!InitFontconfig()) return nullptr;
  PatternPtr match = MatchFace(request);
  if (!match) return nullptr;
  const std::string file = PatternString(match.get(), FC_FILE);
  const int index = PatternInteger(match.get(), FC_INDEX, 0);
  FaceUnits units;
  if (file.empty() || !ReadFaceUnits(file, index, units)) return nullptr;
  Repair(units);

  std::unique_ptr<ResolvedFont> font(new ResolvedFont());
  font->m_request = request;
  font->m_file = file;
  font->m_family = PatternString(match.get(), FC_FAMILY);
  // A family without a bold (or italic) face gets one made up from the regular face, as a
  // Windows rasteriser does: the outlines thickened, or slanted. The face file decides, not the
  // match, which fontconfig's own rules may already have relabelled as bold or oblique.
  font->m_syntheticBold = ClampWeight(request.weight) >= 600 && units.weightClass < 600;
  font->m_syntheticOblique = request.italic && !units.italic;
  font->m_metrics = ScaleMetrics(request, units);

  // cairo gets the file alone, so that no desktop rendering preference of the match changes
  // how the text looks; emboldening travels in the pattern because cairo shares faces between
  // equal patterns, and a shared face must not be changed afterwards.
  PatternPtr facePattern(FcPatternCreate());
  if (!facePattern) return nullptr;
  FcPatternAddString(facePattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str()));
  FcPatternAddInteger(facePattern.get(), FC_INDEX, index);
  FcPatternAddBool(facePattern.get(), FC_EMBOLDEN, font->m_syntheticBold ? FcTrue : FcFalse);
  font->m_face = cairo_ft_font_face_create_for_pattern(facePattern.get());
  if (font->m_face == nullptr || cairo_font_face_status(font->m_face) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  return font;
}

}  // namespace fw
