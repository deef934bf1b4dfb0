#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace fw {

// A font as a program describes it when it creates one, with the meanings a Windows program
// gives these numbers. Lengths are in the units of the space the text is drawn in (pixels for a
// picture, logical units for a metafile whose transform the caller has set).
struct LogicalFont {
  // Positive: the cell height (ascent + descent); negative: the character height, i.e. the cell
  // minus its internal leading (the em size); 0: a default size.
  int32_t height = 0;
  // 0 keeps the face's own aspect; otherwise the average character width wanted, reached by
  // stretching the glyphs horizontally. The sign is ignored.
  int32_t width = 0;
  // Angle of the text line, in tenths of a degree counter-clockwise from the x axis.
  int32_t escapement = 0;
  // Angle of each glyph, in tenths of a degree counter-clockwise from the x axis.
  int32_t orientation = 0;
  // 100 to 900, 400 normal, 700 bold; 0 means normal. Out-of-range values are clamped.
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  // Family name; empty, "MS Sans Serif" and names fontconfig does not know give the default sans
  // face, and the common Windows families resolve to their metric-compatible faces.
  std::string faceName;
};

// Measurements of a resolved font in the units of its LogicalFont, every value non-negative.
// Ascent and descent are whole units, as a rasteriser's text metrics are, so that the cell of
// text drawn at a whole reference point stays on whole pixels.
struct FontMetrics {
  double ascent = 0;            // baseline to the top of the cell
  double descent = 0;           // baseline to the bottom of the cell
  double internalLeading = 0;   // cell height minus the em size
  double cellHeight = 0;        // ascent + descent
  double emHeight = 0;          // the em size, vertically
  double emWidth = 0;           // the em size, horizontally (differs when the width stretches)
  double averageCharWidth = 0;  // the face's average advance at this size and stretch
  double underlineOffset = 0;   // baseline down to the middle of the underline
  double underlineThickness = 0;
  double strikeoutOffset = 0;  // baseline up to the middle of the strike-out line
  double strikeoutThickness = 0;
};

// A LogicalFont resolved to one face file at one size. Immutable once made; it may be shared by
// several drawings, and by several threads at a time.
class ResolvedFont {
 public:
  ResolvedFont(const ResolvedFont&) = delete;
  ResolvedFont& operator=(const ResolvedFont&) = delete;
  ~ResolvedFont();

  // The cairo face (synthetic bold and oblique already applied); owned by this object, valid
  // while it lives. Take a reference with cairo_font_face_reference to keep it longer.
  cairo_font_face_t* FontFace() const { return m_face; }
  // Font matrix for cairo at this size, without any rotation: scale(emWidth, emHeight), with the
  // slant of a synthetic oblique when there is one.
  cairo_matrix_t FontMatrix() const;
  const FontMetrics& Metrics() const { return m_metrics; }
  const LogicalFont& Request() const { return m_request; }

  // Which face was chosen, and what had to be made up because the family lacks it.
  const std::string& FamilyName() const { return m_family; }
  const std::string& FilePath() const { return m_file; }
  bool SyntheticBold() const { return m_syntheticBold; }
  bool SyntheticOblique() const { return m_syntheticOblique; }

 private:
  friend std::unique_ptr<ResolvedFont> SelectFont(const LogicalFont& request);
  ResolvedFont() = default;

  cairo_font_face_t* m_face = nullptr;
  FontMetrics m_metrics;
  LogicalFont m_request;
  std::string m_family;
  std::string m_file;
  bool m_syntheticBold = false;
  bool m_syntheticOblique = false;
};

// Resolves request through fontconfig and reads the chosen face's metrics with FreeType. Returns
// null only when no usable face is installed at all; never throws.
std::unique_ptr<ResolvedFont> SelectFont(const LogicalFont& request);

}  // namespace fw
