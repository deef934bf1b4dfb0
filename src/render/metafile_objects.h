#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/metafile_frame.h"

namespace fw {

// Pen styles, as the records give them.
enum : uint32_t {
  kPenSolid = 0,
  kPenDash = 1,
  kPenDot = 2,
  kPenDashDot = 3,
  kPenDashDotDot = 4,
  kPenNull = 5,
  kPenInsideFrame = 6,
  kPenUserStyle = 7,
  kPenStyleMask = 0x0F,
  kPenEndCapMask = 0x0F00,
  kPenEndCapSquare = 0x0100,
  kPenEndCapFlat = 0x0200,
  kPenJoinMask = 0xF000,
  kPenJoinBevel = 0x1000,
  kPenJoinMiter = 0x2000,
  kPenGeometric = 0x00010000,
};

// Brush styles.
enum : uint32_t {
  kBrushSolid = 0,
  kBrushNull = 1,
  kBrushHatched = 2,
  kBrushPattern = 3,
  kBrushDibPattern = 5,
  kBrushDibPatternPt = 6,
};

// A cairo surface owned through shared pointers, so that a brush keeps its pattern image while
// it is selected, also after the object table entry is deleted.
using SharedSurface = std::shared_ptr<cairo_surface_t>;
SharedSurface MakeSharedSurface(cairo_surface_t* surface);

struct MetafilePen {
  uint32_t style = kPenSolid;  // style, end cap and join bits
  int32_t width = 0;           // logical units; 0 draws one device pixel wide
  uint32_t color = 0;          // COLORREF
  std::vector<double> dashes;  // user style, logical units
};

struct MetafileBrush {
  uint32_t style = kBrushSolid;
  uint32_t color = 0xFFFFFF;  // COLORREF
  uint32_t hatch = 0;
  SharedSurface pattern;  // pattern brushes: the image that repeats
};

struct MetafileLogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  uint8_t charset = 0;
  std::string faceName;  // UTF-8
};

struct MetafilePalette {
  std::vector<uint32_t> entries;  // COLORREF
};

// A region as a list of rectangles (right and bottom exclusive).
struct MetafileRegion {
  std::vector<MetafileRect> rects;
};

using MetafileObject =
    std::variant<std::shared_ptr<const MetafilePen>, std::shared_ptr<const MetafileBrush>,
                 std::shared_ptr<const MetafileLogFont>, std::shared_ptr<const MetafilePalette>,
                 std::shared_ptr<const MetafileRegion>>;

// The handle table of a playback. Its size is the one the header announces, capped so that a
// hostile header cannot reserve memory; indexes outside it are ignored.
class MetafileObjectTable {
 public:
  static constexpr size_t kMaxObjects = 65536;

  explicit MetafileObjectTable(size_t size) : m_slots(size < kMaxObjects ? size : kMaxObjects) {}

  // Stores at a given index (enhanced metafiles name the index); false when out of range.
  bool Put(size_t index, MetafileObject object);
  // Stores at the lowest free index (Windows metafiles); false when the table is full.
  bool Add(MetafileObject object);
  void Remove(size_t index);
  const MetafileObject* Get(size_t index) const;

 private:
  std::vector<std::optional<MetafileObject>> m_slots;
  size_t m_firstFree = 0;  // no slot below it is free
};

}  // namespace fw
