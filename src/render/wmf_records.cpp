/*
 * Walks a Windows metafile record by record and turns each record's parameters into calls on a
 * MetafilePlayer. PlayWmfRecords frames each record by its length and function number and hands a
 * slice of exactly that record to PlayRecord, which dispatches on the function number. Small
 * readers decode the parameters and then either draw, change the player's state, or add a pen,
 * brush, font, palette or region to the player's object table. Later records fetch those objects
 * by index to select, fill or delete them, so a record only sees objects created by earlier
 * records.
 */
#include "render/wmf_records.h"

#include <memory>

#include "core/memory_budget.h"
#include "core/time_limit.h"
#include "render/metafile_dib.h"
#include "render/metafile_text.h"

namespace fw {
namespace {

// Function numbers, read from bytes 4 and 5 of each record; PlayRecord dispatches only on these,
// and every other value falls to its default case.
enum WmfRecord : uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kRealizePalette = 0x0035,
  kCreatePalette = 0x00F7,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetPolyFillMode = 0x0106,
  kRestoreDc = 0x0127,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kFillRegion = 0x0228,
  kSelectPalette = 0x0234,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kScaleWindowExt = 0x0410,
  kScaleViewportExt = 0x0412,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kEllipse = 0x0418,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kTextOut = 0x0521,
  kPolyPolygon = 0x0538,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kCreateRegion = 0x06FF,
  kArc = 0x0817,
  kPie = 0x081A,
  kChord = 0x0830,
  kDibBitBlt = 0x0940,
  kExtTextOut = 0x0A32,
  kDibStretchBlt = 0x0B41,
  kSetDibToDev = 0x0D33,
  kStretchDib = 0x0F43,
};

// The file header ahead of the first record; playback starts reading at this offset.
constexpr size_t kHeaderSize = 18;
constexpr size_t kParams = 6;  // parameters start after the size and the function

// Parameter i (16-bit word) of a record.
int16_t P(const MetafileBytes& r, size_t i) {
  // Word i sits at byte 6 + 2i of the record, so P(r, 0) reads bytes 6 and 7 and P(r, 3) reads
  // bytes 12 and 13.
  return r.I16(kParams + 2 * i);
}
uint16_t U(const MetafileBytes& r, size_t i) {
  return r.U16(kParams + 2 * i);
}
// Two consecutive parameter words read as one 32-bit value, used here for colours and raster
// operations.
uint32_t U32At(const MetafileBytes& r, size_t i) {
  return r.U32(kParams + 2 * i);
}

std::vector<MetafilePoint> ReadPoints(const MetafileBytes& r, size_t offset, size_t count) {
  // At 4 bytes a point, a count larger than the record's size divided by 4 cannot fit. Rejecting
  // it before the vector is built stops a large count from the file from allocating, e.g. a
  // 40-byte record allows at most 10 points.
  if (count > r.size() / 4) throw MetafileRecordError{};
  r.Require(offset, count * 4);
  std::vector<MetafilePoint> points(count);
  for (size_t i = 0; i < count; ++i) {
    // Each point is two signed 16-bit values, x first and then y.
    points[i] = {double(r.I16(offset + 4 * i)), double(r.I16(offset + 4 * i + 2))};
  }
  return points;
}

void CreatePen(const MetafileBytes& r, MetafilePlayer& player) {
  auto pen = std::make_shared<MetafilePen>();
  pen->style = U(r, 0);
  pen->width = P(r, 1);
  // Parameter word 2 is not read; the colour spans words 3 and 4, and the mask keeps only its low
  // three bytes (red, green and blue).
  pen->color = U32At(r, 3) & 0xFFFFFF;
  player.Objects().Add(pen);
}

void CreateBrush(const MetafileBytes& r, MetafilePlayer& player) {
  auto brush = std::make_shared<MetafileBrush>();
  brush->style = U(r, 0);
  // The colour spans words 1 and 2, and the hatch style is in word 3.
  brush->color = U32At(r, 1) & 0xFFFFFF;
  brush->hatch = U(r, 3);
  // Pattern styles need a bitmap this record cannot carry; they paint nothing.
  if (brush->style != kBrushSolid && brush->style != kBrushHatched) brush->style = kBrushNull;
  player.Objects().Add(brush);
}

void CreateFont(const MetafileBytes& r, MetafilePlayer& player) {
  auto font = std::make_shared<MetafileLogFont>();
  font->height = P(r, 0);
  font->width = P(r, 1);
  font->escapement = P(r, 2);
  font->orientation = P(r, 3);
  font->weight = P(r, 4);
  // The five 16-bit fields fill bytes 6 to 15, so the one-byte fields start at byte 16, and the
  // face name at byte 24.
  const size_t b = kParams + 10;
  font->italic = r.U8(b) != 0;
  font->underline = r.U8(b + 1) != 0;
  font->strikeout = r.U8(b + 2) != 0;
  font->charset = r.U8(b + 3);
  size_t length = 0;
  const size_t face = b + 8;
  while (length < 32 && r.Has(face + length, 1) && r.U8(face + length) != 0) ++length;
  font->faceName = AnsiToUtf8(r, face, length);
  player.Objects().Add(font);
}

void CreatePalette(const MetafileBytes& r, MetafilePlayer& player) {
  auto palette = std::make_shared<MetafilePalette>();
  // Word 0 is not read; the entry count is in word 1 and the 4-byte entries start at byte 10, each
  // masked to its colour bytes.
  const uint16_t count = U(r, 1);
  // Checks that every entry lies inside the record before any of them is read.
  r.Require(kParams + 4, size_t(count) * 4);
  for (uint16_t i = 0; i < count; ++i) {
    palette->entries.push_back(r.U32(kParams + 4 + 4 * size_t(i)) & 0xFFFFFF);
  }
  player.Objects().Add(palette);
}

// A region: a header of 10 words, then scans of (count, top, bottom, count/2 pairs left-right,
// count); each pair makes one rectangle.
void CreateRegion(const MetafileBytes& r, MetafilePlayer& player) {
  auto region = std::make_shared<MetafileRegion>();
  // The scan count comes from word 5 of the region header; a negative count makes the loop run
  // zero times and adds an empty region.
  const int16_t scans = P(r, 5);
  // Scans start after the 10-word header, at byte 26.
  size_t at = kParams + 20;
  for (int16_t s = 0; s < scans; ++s) {
    const uint16_t count = r.U16(at);
    const int16_t top = r.I16(at + 2), bottom = r.I16(at + 4);
    // A scan is 6 bytes of count, top and bottom, then count edge words and one trailing word;
    // this check covers the edges and the trailing word.
    r.Require(at + 6, size_t(count) * 2 + 2);
    // Edges are taken in pairs, and a lone last word is ignored. Example: count 4 gives two
    // rectangles, and the scan takes 6 + 8 + 2 = 16 bytes.
    for (uint16_t i = 0; i + 1 < count; i += 2) {
      region->rects.push_back(
          {r.I16(at + 6 + 2 * size_t(i)), top, r.I16(at + 6 + 2 * size_t(i) + 2), bottom});
    }
    at += 6 + size_t(count) * 2 + 2;
  }
  player.Objects().Add(region);
}

// Returns null both for an empty slot and for a slot holding another kind of object, so a region
// record that names a pen draws nothing.
const MetafileRegion* RegionAt(MetafilePlayer& player, uint16_t index) {
  const MetafileObject* object = player.Objects().Get(index);
  if (object == nullptr) return nullptr;
  const auto* region = std::get_if<std::shared_ptr<const MetafileRegion>>(object);
  return region ? region->get() : nullptr;
}

const MetafileBrush* BrushAt(MetafilePlayer& player, uint16_t index) {
  const MetafileObject* object = player.Objects().Get(index);
  if (object == nullptr) return nullptr;
  const auto* brush = std::get_if<std::shared_ptr<const MetafileBrush>>(object);
  return brush ? brush->get() : nullptr;
}

// Splits the DIB block at offset into header plus colour table and the pixel bits, sizing the
// table from the header, and decodes it. Returns null when the header size is not recognised or
// the sizes do not fit the block.
SharedSurface ReadDib(const MetafileBytes& r, size_t offset, uint16_t usage,
                      MetafilePlayer& player) {
  // With no bytes at or past offset, there is no bitmap.
  if (offset >= r.size()) return nullptr;
  DibOptions options;
  // With palette usage, table entries are 16-bit indices into the selected palette rather than
  // colours, which is why their entry size is 2.
  options.usage = usage == kDibPaletteColors ? DibColorUsage::kPaletteIndexes : DibColorUsage::kRgb;
  if (player.State().palette) options.palette = &player.State().palette->entries;
  // The bits follow the header and colour table within the same block; DecodeDib finds them.
  const MetafileBytes dib = r.Slice(offset, r.size() - offset);
  // Header size, then table: the bits start after both.
  const uint32_t headerSize = dib.U32(0);
  size_t tableBytes = 0;
  // A 12-byte header keeps its bit count at byte 10, and its colour entries take 3 bytes each.
  // Example: 4 bits a pixel with RGB usage gives 16 * 3 = 48 table bytes.
  if (headerSize == 12) {
    const uint16_t bpp = dib.U16(10);
    if (bpp <= 8) tableBytes = (size_t{1} << bpp) * (usage == kDibPaletteColors ? 2 : 3);
  } else if (headerSize >= 40) {
    const uint16_t bpp = dib.U16(14);
    const uint32_t used = dib.U32(32);
    const uint32_t compression = dib.U32(16);
    const size_t entrySize = usage == kDibPaletteColors ? 2 : 4;
    if (bpp <= 8) {
      const size_t full = size_t{1} << bpp;
      tableBytes = (used != 0 && used < full ? used : full) * entrySize;
    } else if (compression == 3 && headerSize == 40) {
      // Compression 3 with a 40-byte header is followed by three 4-byte colour masks in place of a
      // palette.
      tableBytes = 12;
    }
  } else {
    return nullptr;
  }
  // The header is compared first, and the table is then compared with what remains, so no sum of
  // sizes from the file can wrap.
  if (headerSize > dib.size() || tableBytes > dib.size() - headerSize) return nullptr;
  const size_t bitsAt = headerSize + tableBytes;
  return DecodeDib(dib.Slice(0, bitsAt), dib.Slice(bitsAt, dib.size() - bitsAt), options);
}

// DIB blits: with a bitmap the destination fields follow the source ones; without one (record
// size of exactly the fixed fields) a reserved word sits in between and the brush paints.
void DibBlt(const MetafileBytes& r, MetafilePlayer& player, bool stretch) {
  // The raster operation spans words 0 and 1; the source fields start at word 2, with the source
  // height and width first for the stretch form.
  const uint32_t rop = U32At(r, 0);
  size_t i = 2;
  double srcH = 0, srcW = 0;
  if (stretch) srcH = P(r, i++), srcW = P(r, i++);
  const double srcY = P(r, i++), srcX = P(r, i++);
  // 3 header words (a 2-word size and the function) plus the i parameter words read so far plus 4
  // destination words. Example: the plain form has i = 4, so fixedWords is 11, and a 24-byte
  // record (12 words) carries no bitmap.
  const size_t fixedWords = 3 + i + 4;  // header words + parameters so far + destination
  const bool noBitmap = r.size() == (fixedWords + 1) * 2;
  if (noBitmap) ++i;
  const double h = P(r, i), w = P(r, i + 1), y = P(r, i + 2), x = P(r, i + 3);
  // The plain form has no source size, so it copies a source as large as the destination.
  if (!stretch) srcH = h, srcW = w;
  if (noBitmap) return player.PatBlt(x, y, w, h, rop);
  // When MeasureImage returns true, the bitmap is neither read nor drawn.
  if (player.MeasureImage(x, y, w, h)) return;
  // The bitmap starts right after the four destination words, with usage 0 meaning an RGB colour
  // table.
  const SharedSurface image = ReadDib(r, kParams + 2 * (i + 4), 0, player);
  if (image) player.DrawImage(image.get(), srcX, srcY, srcW, srcH, x, y, w, h, rop);
}

void StretchDib(const MetafileBytes& r, MetafilePlayer& player) {
  const uint32_t rop = U32At(r, 0);
  // Word 2 holds the colour usage, and the bitmap starts after the 11 parameter words, at byte 28.
  const uint16_t usage = U(r, 2);
  const double srcH = P(r, 3), srcW = P(r, 4), srcY = P(r, 5), srcX = P(r, 6);
  const double h = P(r, 7), w = P(r, 8), y = P(r, 9), x = P(r, 10);
  if (player.MeasureImage(x, y, w, h)) return;
  const SharedSurface image = ReadDib(r, kParams + 22, usage, player);
  if (!image) return;
  const double imageHeight = cairo_image_surface_get_height(image.get());
  // The source origin is the bitmap's lower-left corner.
  player.DrawImage(image.get(), srcX, imageHeight - srcY - srcH, srcW, srcH, x, y, w, h, rop);
}

void SetDibToDev(const MetafileBytes& r, MetafilePlayer& player) {
  const uint16_t usage = U(r, 0);
  // Words 1 and 2 are not read; the source size doubles as the destination size, the bitmap starts
  // at byte 24, and the copy is always a plain source copy.
  const double srcY = P(r, 3), srcX = P(r, 4), h = P(r, 5), w = P(r, 6);
  const double y = P(r, 7), x = P(r, 8);
  if (player.MeasureImage(x, y, w, h)) return;
  const SharedSurface image = ReadDib(r, kParams + 18, usage, player);
  if (!image) return;
  const double imageHeight = cairo_image_surface_get_height(image.get());
  player.DrawImage(image.get(), srcX, imageHeight - srcY - h, w, h, x, y, w, h, kRopSrcCopy);
}

void TextOut(const MetafileBytes& r, MetafilePlayer& player) {
  MetafileTextRun run;
  const uint16_t length = U(r, 0);
  // The string is padded to an even length, and y and then x follow it. Example: length 5 pads to
  // 6, so y is at byte 16 and x at byte 18.
  const size_t padded = (size_t{length} + 1) & ~size_t{1};
  run.utf8 = AnsiToUtf8(r, kParams + 2, length);
  run.reference = {double(r.I16(kParams + 2 + padded + 2)), double(r.I16(kParams + 2 + padded))};
  DrawMetafileText(player, run);
}

void ExtTextOut(const MetafileBytes& r, MetafilePlayer& player) {
  MetafileTextRun run;
  // Words 0 and 1 hold y and x, word 2 the character count, and word 3 the options.
  run.reference = {double(P(r, 1)), double(P(r, 0))};
  const uint16_t length = U(r, 2);
  run.options = U(r, 3);
  size_t at = kParams + 8;
  // The rectangle is present only when the opaque or clipped option is set, and it pushes the
  // string 8 bytes further on.
  if (run.options & (kTextOpaque | kTextClipped)) {
    run.left = r.I16(at), run.top = r.I16(at + 2), run.right = r.I16(at + 4),
    run.bottom = r.I16(at + 6);
    run.hasRect = true;
    at += 8;
  }
  run.utf8 = AnsiToUtf8(r, at, length);
  const size_t dxAt = at + ((size_t{length} + 1) & ~size_t{1});
  // Per-character advances follow the padded string. They are used only when all length words fit
  // in the record; otherwise the run keeps no advances at all.
  if (r.Has(dxAt, size_t{length} * 2)) {
    for (uint16_t i = 0; i < length; ++i) run.advances.push_back(r.I16(dxAt + 2 * size_t(i)));
  }
  DrawMetafileText(player, run);
}

void PlayRecord(uint16_t function, const MetafileBytes& r, MetafilePlayer& player) {
  MetafileDcState& state = player.State();
  // Coordinate pairs are stored y before x, which is why most cases pass P(r, 1) ahead of P(r, 0).
  switch (function) {
    case kSaveDc:
      player.SaveDc();
      break;
    case kRestoreDc:
      player.RestoreDc(P(r, 0));
      break;
    case kCreatePalette:
      CreatePalette(r, player);
      break;
    case kSetBkMode:
      state.opaqueBackground = U(r, 0) == kBackgroundOpaque;
      break;
    case kSetMapMode:
      player.Mapping().SetMapMode(P(r, 0));
      break;
    case kSetPolyFillMode:
      state.windingFill = U(r, 0) == kFillWinding;
      break;
    case kSetTextAlign:
      state.textAlign = U(r, 0);
      break;
    case kSelectClipRegion:
    case kSelectObject:
    case kSelectPalette:
      // All three record kinds share one path: the object at the index is handed to Select, and an
      // empty slot is ignored.
      if (const MetafileObject* object = player.Objects().Get(U(r, 0))) player.Select(*object);
      break;
    case kDeleteObject:
      player.Delete(U(r, 0));
      break;
    case kSetBkColor:
      state.backgroundColor = U32At(r, 0) & 0xFFFFFF;
      break;
    case kSetTextColor:
      state.textColor = U32At(r, 0) & 0xFFFFFF;
      break;
    case kSetWindowOrg:
      player.Mapping().SetWindowOrg(P(r, 1), P(r, 0));
      break;
    case kSetWindowExt:
      player.Mapping().SetWindowExt(P(r, 1), P(r, 0));
      break;
    case kSetViewportOrg:
      player.Mapping().SetViewportOrg(P(r, 1), P(r, 0));
      break;
    case kSetViewportExt:
      player.Mapping().SetViewportExt(P(r, 1), P(r, 0));
      break;
    case kOffsetWindowOrg:
      player.Mapping().OffsetWindowOrg(P(r, 1), P(r, 0));
      break;
    case kOffsetViewportOrg:
      player.Mapping().OffsetViewportOrg(P(r, 1), P(r, 0));
      break;
    case kScaleWindowExt:
      // The four words are passed in reverse order of storage, as with the coordinate pairs.
      player.Mapping().ScaleWindowExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kScaleViewportExt:
      player.Mapping().ScaleViewportExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kLineTo:
      player.LineTo(P(r, 1), P(r, 0));
      break;
    case kMoveTo:
      player.MoveTo(P(r, 1), P(r, 0));
      break;
    case kCreatePenIndirect:
      CreatePen(r, player);
      break;
    case kCreateBrushIndirect:
      CreateBrush(r, player);
      break;
    case kCreateFontIndirect:
      CreateFont(r, player);
      break;
    case kCreateRegion:
      CreateRegion(r, player);
      break;
    case kDibCreatePatternBrush: {
      auto brush = std::make_shared<MetafileBrush>();
      brush->style = kBrushDibPatternPt;
      // The colour usage is in word 1, and the bitmap starts after two words; a bitmap that fails
      // to decode leaves the pattern null, but the brush is still added so later object indices
      // stay in step.
      brush->pattern = ReadDib(r, kParams + 4, U(r, 1), player);
      player.Objects().Add(brush);
      break;
    }
    case kPolygon:
    case kPolyline: {
      const std::vector<MetafilePoint> points = ReadPoints(r, kParams + 2, U(r, 0));
      if (function == kPolyline) {
        player.Polyline(points);
      } else {
        // A polygon is drawn as a polypolygon with a single figure holding all the points.
        player.PolyPolygon(points, {static_cast<uint32_t>(points.size())});
      }
      break;
    }
    case kPolyPolygon: {
      const uint16_t figures = U(r, 0);
      // The figure counts must fit in the record before the counts vector is sized from the file.
      r.Require(kParams + 2, size_t(figures) * 2);
      std::vector<uint32_t> counts(figures);
      size_t total = 0;
      // Each count is at most 65535 and there are at most 65535 of them, so the total cannot
      // overflow size_t; ReadPoints then checks the total against the record size.
      for (uint16_t i = 0; i < figures; ++i) total += counts[i] = U(r, 1 + size_t(i));
      player.PolyPolygon(ReadPoints(r, kParams + 2 + size_t(figures) * 2, total), counts);
      break;
    }
    case kExcludeClipRect:
      player.ExcludeClipRect(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kIntersectClipRect:
      player.IntersectClipRect(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kEllipse:
      player.Ellipse(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kRectangle:
      player.Rectangle(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kRoundRect:
      player.RoundRect(P(r, 5), P(r, 4), P(r, 3), P(r, 2), P(r, 1), P(r, 0));
      break;
    case kSetPixel:
      // The colour is in words 0 and 1, followed by y and x.
      player.SetPixel(P(r, 3), P(r, 2), U32At(r, 0) & 0xFFFFFF);
      break;
    case kPatBlt:
      player.PatBlt(P(r, 5), P(r, 4), P(r, 3), P(r, 2), U32At(r, 0));
      break;
    case kArc:
    case kPie:
    case kChord: {
      const auto kind = function == kArc   ? MetafilePlayer::ArcKind::kArc
                        : function == kPie ? MetafilePlayer::ArcKind::kPie
                                           : MetafilePlayer::ArcKind::kChord;
      // The bounding box comes first, then two points, each built with x ahead of y from the
      // reversed words.
      player.Arc(kind, P(r, 7), P(r, 6), P(r, 5), P(r, 4), {double(P(r, 3)), double(P(r, 2))},
                 {double(P(r, 1)), double(P(r, 0))});
      break;
    }
    case kFillRegion:
      if (const MetafileRegion* region = RegionAt(player, U(r, 0))) {
        // The brush index is in word 1; when that slot is not a brush, FillRegion receives null.
        player.FillRegion(region->rects, MetafilePlayer::RegionSpace::kLogical,
                          BrushAt(player, U(r, 1)));
      }
      break;
    case kPaintRegion:
      if (const MetafileRegion* region = RegionAt(player, U(r, 0))) {
        // PaintRegion uses the brush currently selected in the state, not one from the record.
        player.FillRegion(region->rects, MetafilePlayer::RegionSpace::kLogical, state.brush.get());
      }
      break;
    case kInvertRegion:
      if (const MetafileRegion* region = RegionAt(player, U(r, 0))) {
        player.InvertRegion(region->rects, MetafilePlayer::RegionSpace::kLogical);
      }
      break;
    case kDibBitBlt:
      DibBlt(r, player, false);
      break;
    case kDibStretchBlt:
      DibBlt(r, player, true);
      break;
    case kStretchDib:
      StretchDib(r, player);
      break;
    case kSetDibToDev:
      SetDibToDev(r, player);
      break;
    case kTextOut:
      TextOut(r, player);
      break;
    case kExtTextOut:
      ExtTextOut(r, player);
      break;
    default:
      break;  // records without a visible effect here, and unknown ones
  }
}

}  // namespace

void PlayWmfRecords(const MetafileBytes& records, MetafilePlayer& player) {
  size_t offset = kHeaderSize;
  // A record needs at least its 4-byte size and 2-byte function before either can be read.
  while (records.Has(offset, 6)) {
    // The size counts 16-bit words, and widening to 64 bits keeps a size of 0xFFFFFFFF words from
    // wrapping when it is doubled.
    const uint64_t bytes = uint64_t{records.U32(offset)} * 2;
    const uint16_t function = records.U16(offset + 4);
    if (function == kEof) return;
    // A size under 6 bytes would never move offset forward, and one past the end cannot be sliced;
    // either way the records after it cannot be found.
    if (bytes < 6 || !records.Has(offset, bytes)) return;  // the framing is lost
    // The caller fails once the canvas is released.
    if (TimeLimitReached() || MemoryLimitReached()) return;
    try {
      PlayRecord(function, records.Slice(offset, size_t(bytes)), player);
    } catch (const MetafileRecordError&) {
      // A record too short for what it claims draws nothing; the next one is still framed.
    }
    // The next record starts right after this one, whether or not this one played.
    offset += size_t(bytes);
  }
}

}  // namespace fw
