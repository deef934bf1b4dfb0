/*
 * Renders the enhanced-metafile records that carry a bitmap, a gradient or a pattern brush. Each
 * function reads its fields at fixed offsets from the start of one record. ReadDib decodes any
 * embedded bitmap into a shared surface, which then goes to the MetafilePlayer with a source and a
 * destination rectangle. ReadDib uses the palette held in the player's state, so a palette-index
 * bitmap depends on which palette was selected before the record plays. A missing or undecodable
 * bitmap draws nothing.
 */
#include "render/emf_raster_records.h"

#include <memory>
#include <vector>

#include "render/metafile_dib.h"

namespace fw {
namespace {

// Gradient fill modes: rectangles shaded horizontally or vertically, or triangles.
enum : uint32_t {
  kGradientRectH = 0,
  kGradientRectV = 1,
  kGradientTriangle = 2,
};

// The bitmap a record carries: header and bits at offsets from the record's start.
SharedSurface ReadDib(const MetafileBytes& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                      uint32_t cbBits, uint32_t usage, MetafilePlayer& player, bool keepAlpha) {
  // An empty header size means the record carries no bitmap; every caller returns without drawing
  // when it gets the null surface.
  if (cbBmi == 0) return nullptr;
  DibOptions options;
  options.usage = usage == kDibPaletteColors ? DibColorUsage::kPaletteIndexes : DibColorUsage::kRgb;
  const auto& palette = player.State().palette;
  // Palette-index colours resolve through the player's current palette; without a selected
  // palette, no table is passed to DecodeDib.
  if (palette) options.palette = &palette->entries;
  options.keepAlpha = keepAlpha;
  return DecodeDib(r.Slice(offBmi, cbBmi), r.Slice(offBits, cbBits), options);
}

}  // namespace

void CreateEmfPatternBrush(const MetafileBytes& r, MetafilePlayer& player, bool mono) {
  auto brush = std::make_shared<MetafileBrush>();
  brush->style = kBrushDibPatternPt;
  brush->pattern =
      ReadDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), mono ? 0 : r.U32(12), player, false);
  player.Objects().Put(r.U32(8), brush);
}

// Bit-block transfers: with a source bitmap they copy it, without one they paint the brush.
void PlayEmfBlt(const MetafileBytes& r, MetafilePlayer& player, bool stretch, bool alphaBlend) {
  const double x = r.I32(24), y = r.I32(28), w = r.I32(32), h = r.I32(36);
  const uint32_t rop = r.U32(40);
  const double srcX = r.I32(44), srcY = r.I32(48);
  const uint32_t usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88);
  const uint32_t offBits = r.U32(92), cbBits = r.U32(96);
  double srcW = w, srcH = h;
  // BitBlt has no source size of its own, so the source rectangle takes the destination's size and
  // nothing is scaled.
  if (stretch) srcW = r.I32(100), srcH = r.I32(104);
  if (cbBmi == 0) {
    // Without a bitmap, a plain or stretched blit paints with the raster operation alone, while
    // AlphaBlend draws nothing.
    if (!alphaBlend) player.PatBlt(x, y, w, h, rop);
    return;
  }
  // Blending: the constant alpha is the third byte, the source alpha flag the fourth.
  const double alpha = alphaBlend ? ((rop >> 16) & 0xFF) / 255.0 : 1.0;
  // For example, a field of 0x01800000 gives a constant alpha of 0x80/255, about 0.5, with the
  // flag set so per-pixel alpha is kept when decoding.
  const bool sourceAlpha = alphaBlend && ((rop >> 24) & 1);
  const SharedSurface image =
      ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, player, sourceAlpha);
  if (!image) return;
  // For AlphaBlend the field holds blend settings rather than a raster operation, so a plain copy
  // is drawn at the constant alpha.
  player.DrawImage(image.get(), srcX, srcY, srcW, srcH, x, y, w, h, alphaBlend ? kRopSrcCopy : rop,
                   alpha);
}

// Source rectangles count from the top row of the image as shown.
void PlayEmfStretchDiBits(const MetafileBytes& r, MetafilePlayer& player) {
  const double x = r.I32(24), y = r.I32(28);
  const double srcX = r.I32(32), srcY = r.I32(36), srcW = r.I32(40), srcH = r.I32(44);
  const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
  const uint32_t usage = r.U32(64), rop = r.U32(68);
  const double w = r.I32(72), h = r.I32(76);
  const SharedSurface image = ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, player, false);
  if (!image) return;
  // For example, an image 100 rows high with srcY 10 and srcH 30 gives a source rectangle starting
  // at row 60 from the top.
  const double imageHeight = cairo_image_surface_get_height(image.get());
  // The source origin is the bitmap's lower-left corner.
  player.DrawImage(image.get(), srcX, imageHeight - srcY - srcH, srcW, srcH, x, y, w, h, rop);
}

void PlayEmfSetDiBitsToDevice(const MetafileBytes& r, MetafilePlayer& player) {
  const double x = r.I32(24), y = r.I32(28);
  const double srcX = r.I32(32), srcY = r.I32(36), srcW = r.I32(40), srcH = r.I32(44);
  const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
  const uint32_t usage = r.U32(64);
  const SharedSurface image = ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, player, false);
  if (!image) return;
  const double imageHeight = cairo_image_surface_get_height(image.get());
  // The source rectangle is flipped the same way; the destination keeps the source's size, so
  // nothing is scaled, and the bits are always copied.
  player.DrawImage(image.get(), srcX, imageHeight - srcY - srcH, srcW, srcH, x, y, srcW, srcH,
                   kRopSrcCopy);
}

void PlayEmfGradientFill(const MetafileBytes& r, MetafilePlayer& player) {
  const uint32_t vertices = r.U32(24), shapes = r.U32(28), mode = r.U32(32);
  // The counts are bounded by the record size before being multiplied, so the products cannot
  // overflow; Require then rejects vertices that run past the record.
  if (vertices > r.size() / 16 || shapes > r.size() / 8) throw MetafileRecordError{};
  r.Require(36, size_t(vertices) * 16);
  std::vector<MetafilePlayer::GradientVertex> v(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    const size_t at = 36 + 16 * size_t(i);
    // Each vertex holds x, y and three 16-bit colour channels, scaled so that a channel of 0xFF00
    // becomes 1.0.
    v[i] = {double(r.I32(at)), double(r.I32(at + 4)), r.U16(at + 8) / 65280.0,
            r.U16(at + 10) / 65280.0, r.U16(at + 12) / 65280.0};
  }
  // The shapes follow the last vertex. A triangle takes three 4-byte indexes (12 bytes) and a
  // rectangle two (8 bytes).
  const size_t shapesAt = 36 + size_t(vertices) * 16;
  // Modes other than the three known ones draw nothing, although the vertices have already been
  // read and checked.
  if (mode == kGradientTriangle) {
    r.Require(shapesAt, size_t(shapes) * 12);
    for (uint32_t i = 0; i < shapes; ++i) {
      const size_t at = shapesAt + 12 * size_t(i);
      const uint32_t a = r.U32(at), b = r.U32(at + 4), c = r.U32(at + 8);
      // A shape that names a vertex past the end is skipped on its own; the other shapes still
      // draw.
      if (a < vertices && b < vertices && c < vertices) player.GradientTriangle(v[a], v[b], v[c]);
    }
  } else if (mode == kGradientRectH || mode == kGradientRectV) {
    r.Require(shapesAt, size_t(shapes) * 8);
    for (uint32_t i = 0; i < shapes; ++i) {
      const uint32_t a = r.U32(shapesAt + 8 * size_t(i)), b = r.U32(shapesAt + 8 * size_t(i) + 4);
      if (a < vertices && b < vertices) player.GradientRect(v[a], v[b], mode == kGradientRectV);
    }
  }
}

}  // namespace fw
