/*
 * Decodes a device-independent bitmap into a cairo ARGB32 surface in three stages. ReadLayout
 * checks the header and fills a DibLayout with size, row order, depth, compression, channel masks
 * and colour table. DecodeDib then checks the pixel count against the memory budget and creates
 * and clears the surface. DecodeRunLengths or DecodeRows then writes opaque pixels, or
 * premultiplied ones when alpha is kept, using TargetRow to map each stored row to its surface
 * row. Rows, runs and table entries the data lacks stay cleared.
 */
#include "render/metafile_dib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/memory_budget.h"
#include "core/settings.h"

namespace fw {
namespace {

constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitfields = 3;
// cairo's image surfaces are limited to this many pixels in each direction.
constexpr int32_t kMaxSide = 32767;

// Everything ReadLayout learns from the header; for palette depths the table always ends up with 1
// << bpp entries, so any index taken from the bits is in range.
struct DibLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = 0;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  std::vector<uint32_t> table;      // 0x00RRGGBB
};

// A bit-field mask with its lowest set bit and its value once shifted down; max 0 marks an empty
// mask, which yields 0.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  c.max = mask >> c.shift;
  return c;
}

uint8_t Extract(const Channel& c, uint32_t value) {
  if (c.max == 0) return 0;
  // Scales the field to 0..255: a 5-bit field of 31 gives 31 * 255 / 31 = 255, and 16 gives 131.
  return static_cast<uint8_t>(((value & c.mask) >> c.shift) * 255u / c.max);
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  // Packs into 0x00RRGGBB, the form of DibLayout::table and, with alpha on top, of a cairo ARGB32
  // pixel.
  return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

void ReadTable(const MetafileBytes& header, size_t offset, size_t entrySize, size_t count,
               const DibOptions& options, DibLayout& layout) {
  // Every entry starts black, so entries past a short table, and palette indexes with no palette
  // or outside it, stay black.
  layout.table.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = offset + i * entrySize;
    if (!header.Has(at, entrySize)) break;  // a short table: the rest stays black
    if (options.usage == DibColorUsage::kPaletteIndexes) {
      const uint16_t index = header.U16(at);
      if (options.palette != nullptr && index < options.palette->size()) {
        const uint32_t c = (*options.palette)[index];
        // Palette entries are COLORREF values with red in the low byte, so they are reordered into
        // 0x00RRGGBB.
        layout.table[i] = Rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      }
    } else {
      // RGB entries are stored blue, green, red; the fourth byte of 4-byte entries is skipped by
      // entrySize.
      const uint8_t* e = header.At(at, 3);
      layout.table[i] = Rgb(e[2], e[1], e[0]);
    }
  }
}

// Accepts the 12-byte core header and any header of 40 bytes or more, reading only the 40-byte
// fields. Returns false for other header sizes, sides outside 1..32767, more pixels than the
// setting allows, or a depth and compression pair not decoded.
bool ReadLayout(const MetafileBytes& header, const DibOptions& options, DibLayout& layout) {
  if (!header.Has(0, 4)) return false;
  const uint32_t headerSize = header.U32(0);
  size_t tableOffset = headerSize;
  // Palette-index tables hold 16-bit entries; RGB tables hold 4-byte entries, or 3-byte ones in
  // the core form.
  size_t entrySize = options.usage == DibColorUsage::kPaletteIndexes ? 2 : 4;
  uint32_t used = 0;
  if (headerSize == 12) {
    if (!header.Has(0, 12)) return false;
    // The core form stores unsigned 16-bit sides and has no negative height, so its rows are
    // always bottom-up.
    layout.width = header.U16(4);
    layout.height = header.U16(6);
    layout.bpp = header.U16(10);
    if (options.usage == DibColorUsage::kRgb) entrySize = 3;
  } else if (headerSize >= 40) {
    if (!header.Has(0, 40)) return false;
    layout.width = header.I32(4);
    const int32_t height = header.I32(8);
    layout.bpp = header.U16(14);
    layout.compression = header.U32(16);
    used = header.U32(32);
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (height == INT32_MIN) return false;
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    if (layout.compression == kCompressionBitfields) {
      // The masks follow a 40-byte header and are part of any longer one.
      if (!header.Has(40, 12)) return false;
      layout.masks = {header.U32(40), header.U32(44), header.U32(48)};
      // After a 40-byte header the three masks sit before the colour table; a longer header
      // already contains them, so the table starts at its end.
      if (headerSize == 40) tableOffset += 12;
    }
  } else {
    return false;
  }
  if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxSide ||
      layout.height > kMaxSide) {
    return false;
  }
  if (int64_t{layout.width} * layout.height > GetSettings().maxPixels) return false;
  switch (layout.bpp) {
    case 1:
    case 4:
    case 8: {
      const size_t full = size_t{1} << layout.bpp;
      // A used count of 0, or one of at least 1 << bpp, reads the full table: at 8 bits with 16
      // used, 16 entries are read and the resize leaves the other 240 black.
      ReadTable(header, tableOffset, entrySize, used != 0 && used < full ? used : full, options,
                layout);
      layout.table.resize(full, 0);
      // Run lengths are decoded only at their own depth; every other compression at these depths
      // is refused.
      return layout.compression == kCompressionRgb ||
             (layout.compression == kCompressionRle8 && layout.bpp == 8) ||
             (layout.compression == kCompressionRle4 && layout.bpp == 4);
    }
    case 16:
      // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels 8-8-8, the top byte carrying
      // no colour.
      if (layout.compression == kCompressionRgb) layout.masks = {0x7C00, 0x03E0, 0x001F};
      return layout.compression == kCompressionRgb || layout.compression == kCompressionBitfields;
    case 24:
      return layout.compression == kCompressionRgb;
    case 32:
      if (layout.compression == kCompressionRgb) layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
      return layout.compression == kCompressionRgb || layout.compression == kCompressionBitfields;
    default:
      return false;
  }
}

// Where file row `row` (0 = first stored) lands in the surface.
uint32_t* TargetRow(uint8_t* pixels, int stride, const DibLayout& layout, int32_t row) {
  // Bottom-up files store the last surface row first: with a height of 3, stored row 0 lands on
  // surface row 2.
  const int32_t y = layout.topDown ? row : layout.height - 1 - row;
  return reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
}

uint32_t Opaque(uint32_t rgb) {
  return 0xFF000000u | rgb;
}

void DecodeRows(const MetafileBytes& bits, const DibLayout& layout, const DibOptions& options,
                uint8_t* pixels, int stride) {
  // Stored rows are padded to a multiple of 4 bytes: 5 pixels at 4 bits are 20 bits, rounded up to
  // 32, so 4 bytes.
  const int64_t rowBytes = ((int64_t{layout.width} * layout.bpp + 31) / 32) * 4;
  const Channel red = MakeChannel(layout.masks[0]);
  const Channel green = MakeChannel(layout.masks[1]);
  const Channel blue = MakeChannel(layout.masks[2]);
  for (int32_t row = 0; row < layout.height; ++row) {
    const uint64_t start = uint64_t(row) * uint64_t(rowBytes);
    // The whole row is checked at once, so the raw reads through in below need no checks of their
    // own.
    if (!bits.Has(start, size_t(rowBytes))) return;  // missing rows stay transparent
    const uint8_t* in = bits.data() + start;
    uint32_t* out = TargetRow(pixels, stride, layout, row);
    for (int32_t x = 0; x < layout.width; ++x) {
      switch (layout.bpp) {
        case 1:
          // The leftmost pixel is the high bit: pixel 10 reads byte 1, bit 5.
          out[x] = Opaque(layout.table[(in[x >> 3] >> (7 - (x & 7))) & 1]);
          break;
        case 4:
          // Even pixels take the high nibble, odd pixels the low one.
          out[x] = Opaque(layout.table[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
          break;
        case 8:
          out[x] = Opaque(layout.table[in[x]]);
          break;
        case 16: {
          const uint32_t v = GetLE16(in + 2 * x);
          out[x] = Opaque(Rgb(Extract(red, v), Extract(green, v), Extract(blue, v)));
          break;
        }
        case 24:
          out[x] = Opaque(Rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
          break;
        case 32: {
          const uint8_t* p = in + 4 * x;
          const uint32_t v = GetLE32(p);
          const uint8_t r = Extract(red, v), g = Extract(green, v), b = Extract(blue, v);
          if (!options.keepAlpha) {
            out[x] = Opaque(Rgb(r, g, b));
          } else {
            // cairo keeps colours premultiplied by alpha.
            const uint32_t a = p[3];
            out[x] =
                a << 24 | Rgb(uint8_t(r * a / 255), uint8_t(g * a / 255), uint8_t(b * a / 255));
          }
          break;
        }
      }
    }
  }
}

// Run-length coded 8- and 4-bit rows: pairs (count, value), escapes 0 0 (end of line), 0 1 (end
// of bitmap), 0 2 dx dy (move) and 0 n (n literal indexes, padded to a word).
void DecodeRunLengths(const MetafileBytes& bits, const DibLayout& layout, uint8_t* pixels,
                      int stride) {
  const bool four = layout.bpp == 4;
  int64_t x = 0, row = 0;
  size_t at = 0;
  // Pixels past the width or the last row are dropped but still advance x, so an overlong run
  // neither wraps nor writes outside the surface.
  auto put = [&](unsigned index) {
    if (row < layout.height && x < layout.width) {
      TargetRow(pixels, stride, layout, int32_t(row))[x] = Opaque(layout.table[index]);
    }
    ++x;
  };
  // Decoding ends after the last row, at an end-of-bitmap escape, or where the data runs out,
  // whichever comes first.
  while (bits.Has(at, 2) && row < layout.height) {
    const uint8_t count = bits.U8(at), value = bits.U8(at + 1);
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        // A 4-bit run alternates the nibbles of value, high first: count 5 with 0x12 writes 1 2 1
        // 2 1.
        put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      }
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (!bits.Has(at, 2)) return;
      // The move adds dx to x and dy to the stored row without bounds; put drops anything that
      // lands outside.
      x += bits.U8(at);
      row += bits.U8(at + 1);
      at += 2;
    } else {
      // n literal indexes take n bytes at 8 bits, or (n + 1) / 2 at 4 bits, so 5 nibbles take 3
      // bytes.
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (!bits.Has(at, bytes)) return;
      for (unsigned i = 0; i < value; ++i) {
        const uint8_t b = bits.U8(at + (four ? i / 2 : i));
        put(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
      }
      // Literal data is padded to an even length: 3 bytes advance at by 4.
      at += (bytes + 1) & ~size_t{1};
    }
  }
}

}  // namespace

SharedSurface DecodeDib(const MetafileBytes& header, const MetafileBytes& bits,
                        const DibOptions& options) {
  DibLayout layout;
  if (!ReadLayout(header, options, layout)) return nullptr;
  // A record of a few bytes can declare a bitmap of the pixel limit, which cairo would allocate
  // and we clear in full: it must fit what is left of the call's memory budget. Playback stops
  // at its next record and the load fails at the next tile (metafile_render.cpp).
  const std::optional<size_t> left = MemoryBudgetLeft();
  // Four bytes per pixel is the ARGB32 size before any stride padding.
  if (left && uint64_t{4} * uint64_t(layout.width) * uint64_t(layout.height) > *left) {
    NoteMemoryLimitReached();
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layout.width, layout.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  SharedSurface owned = MakeSharedSurface(surface);
  // The surface is flushed before its pixels are written directly and marked dirty after, the
  // order cairo requires around direct access.
  cairo_surface_flush(surface);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Clearing makes every pixel the decoders skip, whether by short data, moves or dropped runs,
  // transparent black.
  std::memset(pixels, 0, size_t(stride) * size_t(layout.height));
  if (layout.compression == kCompressionRle8 || layout.compression == kCompressionRle4) {
    DecodeRunLengths(bits, layout, pixels, stride);
  } else {
    DecodeRows(bits, layout, options, pixels, stride);
  }
  cairo_surface_mark_dirty(surface);
  return owned;
}

}  // namespace fw
