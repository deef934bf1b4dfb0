#include "decoders/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "bitmap/dib_header.h"
#include "core/error_codes.h"
#include "core/pick_target_depth.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"

namespace {

constexpr int kPaletteTableEntries = 256;
constexpr uint32_t kBitFields = 3;             // compression: colour masks give the channels
constexpr uint32_t kAlphaMaskHeaderSize = 56;  // headers this long hold an alpha mask too

// One channel of a 32-bit bit-field pixel, brought to 8 bits. A field narrower than 8 bits
// repeats its bits downwards, so that 0 stays 0 and a full field becomes 255; a wider one keeps
// its top 8 bits. Masks need not be contiguous or apart from each other: a field spans from the
// lowest to the highest set bit of its mask.
class ChannelField {
 public:
  // whenEmpty: the value of every pixel when the mask is 0.
  ChannelField(uint32_t mask, uint8_t whenEmpty);
  uint8_t operator()(uint32_t pixel) const { return m_scale[(pixel & m_mask) >> m_shift]; }

 private:
  uint32_t m_mask;
  int m_shift = 0;
  std::array<uint8_t, 256> m_scale{};
};

// A value of `width` bits (1 to 8) spread over 8 bits by repeating it from the top.
uint8_t RepeatBits(unsigned value, int width) {
  unsigned out = 0;
  for (int at = 8 - width; at > -width; at -= width) out |= at >= 0 ? value << at : value >> -at;
  return static_cast<uint8_t>(out);
}

ChannelField::ChannelField(uint32_t mask, uint8_t whenEmpty) : m_mask(mask) {
  if (mask == 0) {
    m_scale.fill(whenEmpty);
    return;
  }
  const int low = std::countr_zero(mask);
  const int width = 32 - std::countl_zero(mask) - low;
  if (width >= 8) {
    m_shift = low + width - 8;
    for (int v = 0; v < 256; ++v) m_scale[v] = static_cast<uint8_t>(v);
  } else {
    m_shift = low;
    for (unsigned v = 0; v < (1u << width); ++v) m_scale[v] = RepeatBits(v, width);
  }
}

struct BitFields32 {
  ChannelField blue;
  ChannelField green;
  ChannelField red;
  ChannelField alpha;
};

// What the pixel decoders need besides the bitmap.
struct PixelLayout {
  int32_t width = 0;
  int32_t height = 0;
  bool topDown = false;
  int depth = 32;                     // 8 or 32: the bitmap's depth
  const uint8_t* palette = nullptr;   // 256 entries blue, green, red, 255
  bool rgb565 = false;                // 16-bit fields: 5-6-5 instead of 5-5-5
  std::optional<BitFields32> fields;  // 32-bit pixels: channels by mask instead of by byte
};

// The bitmap row that the n-th stored row of the file fills.
uint8_t* TargetRow(CImageBitmap& bitmap, const PixelLayout& layout, int32_t stored) {
  return bitmap.Row(layout.topDown ? stored : layout.height - 1 - stored);
}

// One pixel of a palette picture: the index itself at depth 8, its colour at depth 32.
inline void PutIndex(uint8_t* row, int32_t x, unsigned index, const PixelLayout& layout) {
  if (layout.depth == 8) {
    row[x] = static_cast<uint8_t>(index);
  } else {
    std::memcpy(row + 4 * size_t(x), layout.palette + 4 * index, 4);
  }
}

inline void PutColour(uint8_t* out, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  out[0] = blue;
  out[1] = green;
  out[2] = red;
  out[3] = alpha;
}

void DecodeBitFieldsRow(const uint8_t* in, uint8_t* out, int32_t width, const BitFields32& f) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v = fw::GetLE32(in + 4 * size_t(x));
    PutColour(out + 4 * size_t(x), f.blue(v), f.green(v), f.red(v), f.alpha(v));
  }
}

void DecodeUncompressedRow(const uint8_t* in, uint8_t* out, int bitCount,
                           const PixelLayout& layout) {
  const int32_t width = layout.width;
  switch (bitCount) {
    case 1:
      for (int32_t x = 0; x < width; ++x)
        PutIndex(out, x, (in[x >> 3] >> (7 - (x & 7))) & 1, layout);
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x)
        PutIndex(out, x, (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F, layout);
      break;
    case 8:
      for (int32_t x = 0; x < width; ++x) PutIndex(out, x, in[x], layout);
      break;
    case 16:
      for (int32_t x = 0; x < width; ++x) {
        const unsigned v = fw::GetLE16(in + 2 * size_t(x));
        uint8_t* pixel = out + 4 * size_t(x);
        if (layout.rgb565) {
          PutColour(pixel, (v & 0x1F) << 3, (v >> 3) & 0xFC, (v >> 8) & 0xF8, 255);
        } else {
          PutColour(pixel, (v & 0x1F) << 3, (v >> 2) & 0xF8, (v >> 7) & 0xF8, 255);
        }
      }
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * size_t(x);
        PutColour(out + 4 * size_t(x), p[0], p[1], p[2], 255);
      }
      break;
    case 32:
      if (layout.fields) {
        DecodeBitFieldsRow(in, out, width, *layout.fields);
      } else {
        std::memcpy(out, in, 4 * size_t(width));
      }
      break;
  }
}

void DecodeUncompressed(CImageBitmap& bitmap, CDataSource& source, int bitCount,
                        const PixelLayout& layout) {
  // Stored rows are padded to a multiple of 4 bytes.
  const int64_t rowBytes = (int64_t{layout.width} * bitCount + 31) / 32 * 4;
  if (rowBytes > std::numeric_limits<int32_t>::max()) source.FailPastEnd(rowBytes);
  for (int32_t stored = 0; stored < layout.height; ++stored) {
    const uint8_t* in = source.TakeBytes(static_cast<int32_t>(rowBytes));
    DecodeUncompressedRow(in, TargetRow(bitmap, layout, stored), bitCount, layout);
  }
}

// How many of `count` pixels starting at x still fit into the row; x never passes the width.
int32_t PixelsThatFit(unsigned count, int32_t x, int32_t width) {
  return static_cast<int32_t>(std::min<int64_t>(count, int64_t{width} - x));
}

// Run-length coded rows: a count and a value, or an escape (end of line, end of bitmap, delta,
// or an absolute run). Pixels the stream never writes keep the bitmap's initial zeros. A run that
// goes past the end of its row is cut there: common writers code every row of an odd width with
// a pixel or more beyond it. The whole run is still read, so the stream stays in step.
void DecodeRLE(CImageBitmap& bitmap, CDataSource& source, int bitCount, const PixelLayout& layout) {
  const bool nibbles = bitCount == 4;
  int32_t stored = 0;
  int32_t x = 0;
  uint8_t* row = layout.height > 0 ? TargetRow(bitmap, layout, 0) : nullptr;
  while (stored < layout.height) {
    const unsigned count = source.TakeU8();
    if (count > 0) {
      const unsigned value = source.TakeU8();
      const int32_t fit = PixelsThatFit(count, x, layout.width);
      for (int32_t i = 0; i < fit; ++i, ++x) {
        PutIndex(row, x, nibbles ? ((i & 1) ? value & 0x0F : value >> 4) : value, layout);
      }
      continue;
    }
    const unsigned code = source.TakeU8();
    if (code == 0) {  // end of line
      ++stored;
      x = 0;
      if (stored < layout.height) row = TargetRow(bitmap, layout, stored);
    } else if (code == 1) {  // end of bitmap
      break;
    } else if (code == 2) {
      ReportFailure(ERR_UNSUPPORTED_FORMAT, "Encountered delta escape.");
    } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
      const unsigned bytes = nibbles ? (code + 1) / 2 : code;
      const uint8_t* in = source.TakeBytes(static_cast<int32_t>(bytes));
      const int32_t fit = PixelsThatFit(code, x, layout.width);
      for (int32_t i = 0; i < fit; ++i, ++x) {
        PutIndex(row, x, nibbles ? (in[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0F : in[i], layout);
      }
      if (bytes & 1) source.TakeU8();
    }
  }
}

// The number of colour table entries. The core header has no count of its own: its table is
// full size unless the pixel data starts sooner, as some writers keep only the colours used.
uint32_t PaletteCount(const CBMPDecoder::Headers& headers, int64_t tableStart) {
  const uint32_t full = 1u << headers.bitCount;
  if (headers.IsCoreHeader()) {
    const int64_t room = (int64_t{headers.dataOffset} - tableStart) / 3;
    return static_cast<uint32_t>(std::clamp<int64_t>(room, 0, full));
  }
  return headers.colorsUsed != 0 ? headers.colorsUsed : full;
}

// Reads the colour table (entries of blue, green, red and, unless entryBytes is 3, a reserved
// byte) into a 256-entry table of blue, green, red, 255; entries the file does not define are
// opaque black.
void ReadPalette(CDataSource& source, uint32_t count, int entryBytes, uint8_t* table) {
  const uint8_t* in = source.TakeBytes(static_cast<int32_t>(entryBytes * count));
  for (int i = 0; i < kPaletteTableEntries; ++i) {
    uint8_t* entry = table + 4 * i;
    if (static_cast<uint32_t>(i) < count) {
      const uint8_t* bgr = in + entryBytes * i;
      PutColour(entry, bgr[0], bgr[1], bgr[2], 255);
    } else {
      PutColour(entry, 0, 0, 0, 255);
    }
  }
}

bool IsKnownBitCount(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

// The masks of 32-bit bit fields: red, green and blue follow the first 40 header bytes (inside the
// longer headers, after the shorter one); headers of 56 bytes and more hold an alpha mask after
// them. Returns the number of bytes read.
int ReadMasks32(CDataSource& source, const CBMPDecoder::Headers& headers, PixelLayout& layout) {
  const bool alphaMask = headers.headerSize >= kAlphaMaskHeaderSize;
  const int bytes = alphaMask ? 16 : 12;
  const uint8_t* masks = source.TakeBytes(bytes);
  layout.fields.emplace(BitFields32{
      .blue = ChannelField(fw::GetLE32(masks + 8), 0),
      .green = ChannelField(fw::GetLE32(masks + 4), 0),
      .red = ChannelField(fw::GetLE32(masks), 0),
      .alpha = ChannelField(alphaMask ? fw::GetLE32(masks + 12) : 0, 255),
  });
  return bytes;
}

}  // namespace

CBMPDecoder::Headers CBMPDecoder::ReadHeaders(CDataSource& source) {
  const uint8_t* file = source.TakeBytes(fw::kFileHeaderSize);
  if (file[0] != 'B' || file[1] != 'M') {
    ReportFailure(ERR_DAMAGED_FORMAT, "Bitmap decoder: This isn't a bitmap.");
  }
  Trace(2, "Bitmap file signature found\n");
  Headers headers;
  headers.dataOffset = fw::GetLE32(file + 10);

  if (fw::GetLE32(source.PeekBytes(4)) == kCoreHeaderSize) {
    const uint8_t* core = source.TakeBytes(kCoreHeaderSize);
    Trace(2, "Bitmap header is ok.\n");
    headers.headerSize = kCoreHeaderSize;
    headers.width = fw::GetLE16(core + 4);
    headers.height = fw::GetLE16(core + 6);
    headers.bitCount = fw::GetLE16(core + 10);
    return headers;
  }
  const uint8_t* info = source.TakeBytes(fw::kInfoHeaderSize);
  headers.headerSize = fw::GetLE32(info);
  if (headers.headerSize < fw::kInfoHeaderSize) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Bitmap decoder: BITMAPINFOHEADER has wrong size.");
  }
  Trace(2, "Bitmap header is ok.\n");
  headers.width = static_cast<int32_t>(fw::GetLE32(info + 4));
  headers.height = static_cast<int32_t>(fw::GetLE32(info + 8));
  headers.bitCount = fw::GetLE16(info + 14);
  headers.compression = fw::GetLE32(info + 16);
  headers.colorsUsed = fw::GetLE32(info + 32);
  if (headers.width < 0 || headers.height == std::numeric_limits<int32_t>::min()) {
    ReportFailure(ERR_DAMAGED_FORMAT, "Bitmap decoder: Invalid picture size.");
  }
  return headers;
}

void CBMPDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                             CDataSource& source) {
  const Headers headers = ReadHeaders(source);
  const int bitCount = headers.bitCount;
  if (!IsKnownBitCount(bitCount)) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Decoding bmp: Illegal bpp value.");
  }
  int64_t position =
      fw::kFileHeaderSize + (headers.IsCoreHeader() ? kCoreHeaderSize : fw::kInfoHeaderSize);

  PixelLayout layout;
  layout.width = headers.width;
  layout.topDown = headers.height < 0;
  layout.height = layout.topDown ? -headers.height : headers.height;

  // 16-bit bit fields: the red, green and blue masks follow the first 40 header bytes (inside
  // the longer headers, after the shorter one). Only the green mask tells 5-6-5 from 5-5-5.
  if (bitCount == 16 && headers.compression != 0) {
    const uint8_t* masks = source.TakeBytes(12);
    layout.rgb565 = fw::GetLE32(masks + 4) != 0x3E0;
    position += 12;
  }
  if (bitCount == 32 && headers.compression == kBitFields) {
    position += ReadMasks32(source, headers, layout);
  }
  // The rest of a longer header: the colour table comes after the whole header.
  const int64_t headerEnd = fw::kFileHeaderSize + int64_t{headers.headerSize};
  if (headerEnd > position) {
    source.SkipBytes(headerEnd - position);
    position = headerEnd;
  }

  if (bitCount <= 8) {
    Trace(3, "Reading palette.\n");
    const uint32_t count = PaletteCount(headers, position);
    const int entryBytes = headers.IsCoreHeader() ? 3 : 4;
    if (count > kPaletteTableEntries) {
      ReportFailure(ERR_DAMAGED_FORMAT, "Bitmap decoder: Too many palette colours.");
    }
    if (!auxiliary.Allocate(4 * kPaletteTableEntries)) {
      ReportFailure(ERR_NO_MEMORY, "Out of memory.");
    }
    ReadPalette(source, count, entryBytes, auxiliary.data());
    layout.palette = auxiliary.data();
    position += entryBytes * int64_t{count};
  }

  if (headers.dataOffset < position) {
    ReportFailure(ERR_DAMAGED_FORMAT, "Bitmap decoder: Pixel data starts inside the headers.");
  }
  source.SkipBytes(headers.dataOffset - position);

  layout.depth = bitCount <= 8 && PickTargetDepth(bitCount, bpp) == 8 ? 8 : 32;
  bpp = layout.depth;
  bitmap.Create(layout.width, layout.height, layout.depth, false);
  if (layout.depth == 8) bitmap.SetPalette(layout.palette);
  fw::BitmapLock lock(bitmap, false, true);

  const bool runLength = headers.compression != 0 && (bitCount == 4 || bitCount == 8);
  if (runLength) {
    Trace(2, bitCount == 8 ? "Decoding RLE8-compressed bitmap.\n"
                           : "Decoding RLE4-compressed bitmap.\n");
    DecodeRLE(bitmap, source, bitCount, layout);
  } else {
    switch (bitCount) {
      case 1:
        Trace(2, "Decoding 1 bit per pixel bitmap.\n");
        break;
      case 4:
        Trace(2, "Decoding uncompressed 4 bit per pixel bitmap.\n");
        break;
      case 8:
        Trace(2, "Decoding uncompressed 8 bit per pixel bitmap.\n");
        break;
      default:
        Trace(2, "Decoding true-color bitmap.\n");
        break;
    }
    DecodeUncompressed(bitmap, source, bitCount, layout);
  }
  Trace(3, "Decoding finished.\n");
}
