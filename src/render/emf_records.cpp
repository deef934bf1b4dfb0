/*
 * Plays the records of an enhanced metafile into a MetafilePlayer. PlayEmfRecords walks the file
 * by each record's type and size, hands every record to PlayRecord as its own slice, and stops
 * when the framing breaks or a time or memory limit is reached. PlayRecord dispatches on the type
 * to small readers that parse fixed offsets and call the player. Creation records store pens,
 * brushes, fonts and palettes in the player's object table under the handle at offset 8, and later
 * select, fill and delete records look them up there, so creation must come first. Readers bound
 * every count by the record size and throw MetafileRecordError, which abandons only the current
 * record.
 */
#include "render/emf_records.h"

#include <algorithm>
#include <memory>

#include "core/memory_budget.h"
#include "core/time_limit.h"
#include "render/emf_raster_records.h"
#include "render/metafile_text.h"

namespace fw {
namespace {

// Record type numbers as they appear in each record's first field; types missing from this list
// fall through to the switch's default and draw nothing.
enum EmfRecord : uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kSelectPalette = 48,
  kCreatePalette = 49,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kFillRgn = 71,
  kInvertRgn = 73,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kSetDiBitsToDevice = 80,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
  kAlphaBlend = 114,
  kGradientFill = 118,
};

// Handles with the top bit set name stock objects; any other handle is looked up in the player's
// object table.
constexpr uint32_t kStockFlag = 0x80000000u;
constexpr size_t kPointsOffset = 28;  // after the type, size, bounds and count

// Reads count points of 32-bit (wide) or 16-bit coordinates at offset; the record must hold them.
std::vector<MetafilePoint> ReadPoints(const MetafileBytes& r, size_t offset, uint64_t count,
                                      bool wide) {
  const size_t pointSize = wide ? 8 : 4;
  // Bounding count by size/pointSize before multiplying keeps the byte length from overflowing;
  // Require then checks the points lie inside the record, e.g. 5 wide points at offset 28 need 68
  // bytes.
  if (count > r.size() / pointSize) throw MetafileRecordError{};
  r.Require(offset, size_t(count) * pointSize);
  std::vector<MetafilePoint> points(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = offset + i * pointSize;
    points[i] = wide ? MetafilePoint{double(r.I32(at)), double(r.I32(at + 4))}
                     : MetafilePoint{double(r.I16(at)), double(r.I16(at + 2))};
  }
  return points;
}

std::vector<MetafilePoint> ReadPoly(const MetafileBytes& r, bool wide) {
  // Single-figure poly records keep their point count at offset 24, and the points start right
  // after it.
  return ReadPoints(r, kPointsOffset, r.U32(24), wide);
}

// Figures of a poly-poly record: counts, then all points; the counts must add up to the total.
void ReadPolyPoly(const MetafileBytes& r, bool wide, std::vector<uint32_t>& counts,
                  std::vector<MetafilePoint>& points) {
  const uint32_t figures = r.U32(24);
  const uint32_t total = r.U32(28);
  // The figure count is bounded by the record size before the count array is multiplied out, so
  // the product cannot overflow.
  if (figures > r.size() / 4) throw MetafileRecordError{};
  r.Require(32, size_t(figures) * 4);
  counts.resize(figures);
  // The sum is 64-bit so that many large counts cannot wrap around and happen to equal the total.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < figures; ++i) {
    counts[i] = r.U32(32 + 4 * size_t(i));
    sum += counts[i];
  }
  if (sum != total) throw MetafileRecordError{};
  // The points follow the count array; e.g. 2 figures with counts 3 and 4 need total 7, and the
  // points start at 32 + 8 = 40.
  points = ReadPoints(r, 32 + size_t(figures) * 4, total, wide);
}

std::vector<MetafileRect> ReadRegion(const MetafileBytes& r, size_t offset, uint32_t size) {
  std::vector<MetafileRect> rects;
  // A size of 0 means the record carries no region data, which gives an empty rectangle list.
  if (size == 0) return rects;
  const MetafileBytes data = r.Slice(offset, size);
  const uint32_t headerSize = data.U32(0);
  const uint32_t count = data.U32(8);
  // Offsets from here on are relative to the region data: the header size is at 0 and the
  // rectangle count at 8. A header shorter than 32 bytes, or a count that could not fit, rejects
  // the record.
  if (headerSize < 32 || count > data.size() / 16) throw MetafileRecordError{};
  data.Require(headerSize, size_t(count) * 16);
  rects.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = headerSize + 16 * size_t(i);
    rects.push_back({data.I32(at), data.I32(at + 4), data.I32(at + 8), data.I32(at + 12)});
  }
  return rects;
}

cairo_matrix_t ReadXform(const MetafileBytes& r, size_t offset) {
  cairo_matrix_t m;
  // The six floats are taken in order as cairo's xx, yx, xy, yy, x0 and y0.
  cairo_matrix_init(&m, r.F32(offset), r.F32(offset + 4), r.F32(offset + 8), r.F32(offset + 12),
                    r.F32(offset + 16), r.F32(offset + 20));
  return m;
}

MetafileBrush ReadLogBrush(const MetafileBytes& r, size_t offset) {
  MetafileBrush brush;
  brush.style = r.U32(offset);
  // Only the low 24 bits of the colour are kept; the top byte is dropped here, as it is for every
  // colour this file reads.
  brush.color = r.U32(offset + 4) & 0xFFFFFF;
  brush.hatch = r.U32(offset + 8);
  return brush;
}

std::string ReadFaceName(const MetafileBytes& r, size_t offset) {
  size_t units = 0;
  while (units < 32 && r.Has(offset + 2 * units, 2) && r.U16(offset + 2 * units) != 0) ++units;
  return Utf16ToUtf8(r, offset, units, nullptr);
}

void CreateFont(const MetafileBytes& r, MetafilePlayer& player) {
  auto font = std::make_shared<MetafileLogFont>();
  // The font fields start at offset 12, right after the handle.
  const size_t f = 12;
  font->height = r.I32(f);
  font->width = r.I32(f + 4);
  font->escapement = r.I32(f + 8);
  font->orientation = r.I32(f + 12);
  font->weight = r.I32(f + 16);
  font->italic = r.U8(f + 20) != 0;
  font->underline = r.U8(f + 21) != 0;
  font->strikeout = r.U8(f + 22) != 0;
  font->charset = r.U8(f + 23);
  font->faceName = ReadFaceName(r, f + 28);
  player.Objects().Put(r.U32(8), font);
}

void CreatePen(const MetafileBytes& r, MetafilePlayer& player, bool extended) {
  auto pen = std::make_shared<MetafilePen>();
  if (!extended) {
    pen->style = r.U32(12);
    pen->width = r.I32(16);
    pen->color = r.U32(24) & 0xFFFFFF;
  } else {
    pen->style = r.U32(28);
    // The extended width is capped at 2^30 so that the cast to a signed 32-bit value stays
    // positive.
    pen->width = static_cast<int32_t>(std::min<uint32_t>(r.U32(32), 1u << 30));
    pen->color = r.U32(40) & 0xFFFFFF;
    const uint32_t entries = r.U32(48);
    // Dashes are read only for a user style with at most 64 entries that all lie inside the
    // record; otherwise the pen gets no dashes and no error is raised.
    if ((pen->style & kPenStyleMask) == kPenUserStyle && entries <= 64 &&
        r.Has(52, size_t(entries) * 4)) {
      for (uint32_t i = 0; i < entries; ++i) pen->dashes.push_back(r.U32(52 + 4 * size_t(i)));
    }
  }
  player.Objects().Put(r.U32(8), pen);
}

void CreatePalette(const MetafileBytes& r, MetafilePlayer& player) {
  auto palette = std::make_shared<MetafilePalette>();
  const uint16_t count = r.U16(14);
  // The count is 16 bits, so there are at most 65535 entries; Require rejects a palette whose
  // entries run past the record.
  r.Require(16, size_t(count) * 4);
  for (uint16_t i = 0; i < count; ++i) {
    palette->entries.push_back(r.U32(16 + 4 * size_t(i)) & 0xFFFFFF);
  }
  player.Objects().Put(r.U32(8), palette);
}

void SelectObject(const MetafileBytes& r, MetafilePlayer& player) {
  const uint32_t handle = r.U32(8);
  if (handle & kStockFlag) {
    // The stock flag is stripped before the index goes to SelectStock; a table handle with nothing
    // stored under it is ignored.
    player.SelectStock(handle & ~kStockFlag);
  } else if (const MetafileObject* object = player.Objects().Get(handle)) {
    player.Select(*object);
  }
}

void TextOut(const MetafileBytes& r, MetafilePlayer& player, bool wide) {
  MetafileTextRun run;
  run.reference = {double(r.I32(36)), double(r.I32(40))};
  const uint32_t chars = r.U32(44);
  const uint32_t offString = r.U32(48);
  run.options = r.U32(52);
  run.left = r.I32(56), run.top = r.I32(60), run.right = r.I32(64), run.bottom = r.I32(68);
  // The clip rectangle counts only when it has a positive width and height; an empty or inverted
  // rectangle is ignored.
  run.hasRect = run.right > run.left && run.bottom > run.top;
  const uint32_t offDx = r.U32(72);
  // Bounding chars by the record size keeps the byte length of the string from overflowing before
  // Require checks it.
  if (chars > r.size()) throw MetafileRecordError{};
  r.Require(offString, size_t(chars) * (wide ? 2 : 1));
  // Advances are read only when an offset is given and all of them fit; otherwise the list stays
  // empty and the text is still drawn.
  if (offDx != 0 && r.Has(offDx, size_t(chars) * 4)) {
    for (uint32_t i = 0; i < chars; ++i) run.advances.push_back(r.I32(offDx + 4 * size_t(i)));
  }
  run.utf8 =
      wide ? Utf16ToUtf8(r, offString, chars, &run.advances) : AnsiToUtf8(r, offString, chars);
  DrawMetafileText(player, run);
}

void PolyDraw(const MetafileBytes& r, MetafilePlayer& player, bool wide) {
  const uint32_t count = r.U32(24);
  const std::vector<MetafilePoint> points = ReadPoints(r, kPointsOffset, count, wide);
  // The point-type bytes follow the last point, one byte per point.
  const size_t typesAt = kPointsOffset + size_t(count) * (wide ? 8 : 4);
  const uint8_t* types = r.At(typesAt, count);
  player.PolyDraw(points, std::vector<uint8_t>(types, types + count));
}

void PlayRecord(uint32_t type, const MetafileBytes& r, MetafilePlayer& player) {
  MetafileDcState& state = player.State();
  // Declared outside the switch so that several cases can fill and pass them.
  std::vector<uint32_t> counts;
  std::vector<MetafilePoint> points;
  switch (type) {
    case kPolyBezier:
    case kPolyBezier16:
      player.PolyBezier(ReadPoly(r, type == kPolyBezier));
      break;
    case kPolygon:
    case kPolygon16:
      points = ReadPoly(r, type == kPolygon);
      // A single polygon is drawn as a poly-polygon with one figure that holds every point.
      counts.push_back(static_cast<uint32_t>(points.size()));
      player.PolyPolygon(points, counts);
      break;
    case kPolyline:
    case kPolyline16:
      player.Polyline(ReadPoly(r, type == kPolyline));
      break;
    case kPolyBezierTo:
    case kPolyBezierTo16:
      player.PolyBezierTo(ReadPoly(r, type == kPolyBezierTo));
      break;
    case kPolylineTo:
    case kPolylineTo16:
      player.PolylineTo(ReadPoly(r, type == kPolylineTo));
      break;
    case kPolyPolyline:
    case kPolyPolyline16:
      ReadPolyPoly(r, type == kPolyPolyline, counts, points);
      player.PolyPolyline(points, counts);
      break;
    case kPolyPolygon:
    case kPolyPolygon16:
      ReadPolyPoly(r, type == kPolyPolygon, counts, points);
      player.PolyPolygon(points, counts);
      break;
    case kPolyDraw:
    case kPolyDraw16:
      PolyDraw(r, player, type == kPolyDraw);
      break;
    case kSetWindowExtEx:
      player.Mapping().SetWindowExt(r.I32(8), r.I32(12));
      break;
    case kSetWindowOrgEx:
      player.Mapping().SetWindowOrg(r.I32(8), r.I32(12));
      break;
    case kSetViewportExtEx:
      player.Mapping().SetViewportExt(r.I32(8), r.I32(12));
      break;
    case kSetViewportOrgEx:
      player.Mapping().SetViewportOrg(r.I32(8), r.I32(12));
      break;
    case kScaleViewportExtEx:
      player.Mapping().ScaleViewportExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kScaleWindowExtEx:
      player.Mapping().ScaleWindowExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kSetPixelV:
      player.SetPixel(r.I32(8), r.I32(12), r.U32(16) & 0xFFFFFF);
      break;
    case kSetMapMode:
      player.Mapping().SetMapMode(r.I32(8));
      break;
    case kSetBkMode:
      state.opaqueBackground = r.U32(8) == kBackgroundOpaque;
      break;
    case kSetPolyFillMode:
      state.windingFill = r.U32(8) == kFillWinding;
      break;
    case kSetTextAlign:
      state.textAlign = r.U32(8);
      break;
    case kSetTextColor:
      state.textColor = r.U32(8) & 0xFFFFFF;
      break;
    case kSetBkColor:
      state.backgroundColor = r.U32(8) & 0xFFFFFF;
      break;
    case kMoveToEx:
      player.MoveTo(r.I32(8), r.I32(12));
      break;
    case kLineTo:
      player.LineTo(r.I32(8), r.I32(12));
      break;
    case kExcludeClipRect:
      player.ExcludeClipRect(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kIntersectClipRect:
      player.IntersectClipRect(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kSaveDc:
      player.SaveDc();
      break;
    case kRestoreDc:
      player.RestoreDc(r.I32(8));
      break;
    case kSetWorldTransform:
      // A set is passed through the same call as a modify, with the set mode, so both share one
      // path.
      player.ModifyWorldTransform(ReadXform(r, 8), kWorldSet);
      break;
    case kModifyWorldTransform:
      player.ModifyWorldTransform(ReadXform(r, 8), r.U32(32));
      break;
    case kSelectObject:
      SelectObject(r, player);
      break;
    case kCreatePen:
      CreatePen(r, player, false);
      break;
    case kExtCreatePen:
      CreatePen(r, player, true);
      break;
    case kCreateBrushIndirect:
      player.Objects().Put(r.U32(8), std::make_shared<MetafileBrush>(ReadLogBrush(r, 12)));
      break;
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
      CreateEmfPatternBrush(r, player, type == kCreateMonoBrush);
      break;
    case kExtCreateFontIndirectW:
      CreateFont(r, player);
      break;
    case kCreatePalette:
      CreatePalette(r, player);
      break;
    case kSelectPalette:
      // A palette handle with nothing stored under it is ignored.
      if (const MetafileObject* object = player.Objects().Get(r.U32(8))) player.Select(*object);
      break;
    case kDeleteObject:
      player.Delete(r.U32(8));
      break;
    case kAngleArc:
      player.AngleArc(r.I32(8), r.I32(12), r.U32(16), r.F32(20), r.F32(24));
      break;
    case kEllipse:
      player.Ellipse(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kRectangle:
      player.Rectangle(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
      break;
    case kRoundRect:
      player.RoundRect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28));
      break;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
      // The four arc kinds share one layout: a bounding box at 8 to 20, then the start and end
      // points at 24 to 36.
      const auto kind = type == kArc     ? MetafilePlayer::ArcKind::kArc
                        : type == kChord ? MetafilePlayer::ArcKind::kChord
                        : type == kPie   ? MetafilePlayer::ArcKind::kPie
                                         : MetafilePlayer::ArcKind::kArcTo;
      player.Arc(kind, r.I32(8), r.I32(12), r.I32(16), r.I32(20),
                 {double(r.I32(24)), double(r.I32(28))}, {double(r.I32(32)), double(r.I32(36))});
      break;
    }
    case kSetArcDirection:
      state.clockwiseArcs = r.U32(8) == kArcsClockwise;
      break;
    case kSetMiterLimit:
      state.miterLimit = r.U32(8);
      break;
    case kBeginPath:
      player.BeginPath();
      break;
    case kEndPath:
      player.EndPath();
      break;
    case kCloseFigure:
      player.CloseFigure();
      break;
    case kFillPath:
      player.FillPath();
      break;
    case kStrokeAndFillPath:
      player.StrokeAndFillPath();
      break;
    case kStrokePath:
      player.StrokePath();
      break;
    case kSelectClipPath:
      player.SelectClipPath(r.I32(8));
      break;
    case kAbortPath:
      player.AbortPath();
      break;
    case kExtSelectClipRgn:
      player.SelectClipRegion(ReadRegion(r, 16, r.U32(8)), MetafilePlayer::RegionSpace::kDevice,
                              r.I32(12));
      break;
    case kFillRgn: {
      // The brush handle is at offset 28; if nothing is stored under it, or the object is not a
      // brush, the region is filled with a null brush.
      const MetafileObject* object = player.Objects().Get(r.U32(28));
      const auto* brush =
          object ? std::get_if<std::shared_ptr<const MetafileBrush>>(object) : nullptr;
      player.FillRegion(ReadRegion(r, 32, r.U32(24)), MetafilePlayer::RegionSpace::kDevice,
                        brush ? brush->get() : nullptr);
      break;
    }
    case kPaintRgn:
      // PaintRgn has no brush of its own and fills with the brush currently selected in the state.
      player.FillRegion(ReadRegion(r, 28, r.U32(24)), MetafilePlayer::RegionSpace::kDevice,
                        state.brush.get());
      break;
    case kInvertRgn:
      player.InvertRegion(ReadRegion(r, 28, r.U32(24)), MetafilePlayer::RegionSpace::kDevice);
      break;
    case kBitBlt:
      PlayEmfBlt(r, player, false, false);
      break;
    case kStretchBlt:
      PlayEmfBlt(r, player, true, false);
      break;
    case kAlphaBlend:
      PlayEmfBlt(r, player, true, true);
      break;
    case kStretchDiBits:
      PlayEmfStretchDiBits(r, player);
      break;
    case kSetDiBitsToDevice:
      PlayEmfSetDiBitsToDevice(r, player);
      break;
    case kExtTextOutA:
    case kExtTextOutW:
      TextOut(r, player, type == kExtTextOutW);
      break;
    case kGradientFill:
      PlayEmfGradientFill(r, player);
      break;
    default:
      break;  // records without a visible effect here, and unknown ones
  }
}

}  // namespace

void PlayEmfRecords(const MetafileBytes& file, MetafilePlayer& player) {
  size_t offset = 0;
  // Each record starts with its type and byte size; the walk ends when fewer than 8 bytes remain.
  while (file.Has(offset, 8)) {
    const uint32_t type = file.U32(offset);
    const uint32_t size = file.U32(offset + 4);
    if (size < 8 || size % 4 != 0 || !file.Has(offset, size)) return;  // the framing is lost
    // The caller fails once the canvas is released.
    if (TimeLimitReached() || MemoryLimitReached()) return;
    // The header record at the very start only describes the file and is not played; a header type
    // found later goes to PlayRecord and draws nothing.
    if (offset != 0 || type != kHeader) {
      try {
        PlayRecord(type, file.Slice(offset, size), player);
      } catch (const MetafileRecordError&) {
        // A record too short for what it claims draws nothing; the next one is still framed.
      }
    }
    // The end-of-file record has already gone through PlayRecord without effect, and it stops the
    // walk even if bytes remain after it.
    if (type == kEof) return;
    // Records sit back to back: a record of size 24 at offset 100 puts the next type at 124.
    offset += size;
  }
}

}  // namespace fw
