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
#include "decoders/channel_widening.h"

namespace {

constexpr int kPaletteTableEntries = 256;
constexpr uint32_t kBitFields = 3;       // compression: colour masks give the channels
constexpr uint32_t kRle24 = 4;           // compression 4 in an OS/2 2.x header (JPEG elsewhere)
constexpr uint32_t kAlphaBitFields = 6;  // compression: colour and alpha masks after any header
constexpr uint32_t kAlphaMaskHeaderSize = 56;  // headers this long hold an alpha mask too
constexpr uint32_t kOs2HeaderSize = 64;        // the whole OS/2 2.x header

// One channel of a bit-field pixel, brought to 8 bits. A field narrower than 8 bits repeats its
// bits downwards, so that 0 stays 0 and a full field becomes 255; a wider one keeps its top 8
// bits. Masks need not be contiguous or apart from each other: a field spans from the lowest to
// the highest set bit of its mask, as ImageMagick reads such masks.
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
    for (unsigned v = 0; v < (1u << width); ++v) m_scale[v] = fw::RepeatBitsTo8(v, width);
  }
}

struct BitFields {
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
  int depth = 32;                    // 8 or 32: the bitmap's depth
  const uint8_t* palette = nullptr;  // 256 entries blue, green, red, 255
  // 16 and 32-bit pixels: channels by mask. 32-bit pixels without masks are copied as stored.
  std::optional<BitFields> fields;
  bool alpha = false;  // the masks include one for alpha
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

void DecodeBitFieldsRow(const uint8_t* in, uint8_t* out, int32_t width, int bitCount,
                        const BitFields& f) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v =
        bitCount == 16 ? fw::GetLE16(in + 2 * size_t(x)) : fw::GetLE32(in + 4 * size_t(x));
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
    case 2:
      for (int32_t x = 0; x < width; ++x)
        PutIndex(out, x, (in[x >> 2] >> (6 - 2 * (x & 3))) & 3, layout);
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x)
        PutIndex(out, x, (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F, layout);
      break;
    case 8:
      for (int32_t x = 0; x < width; ++x) PutIndex(out, x, in[x], layout);
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 3 * size_t(x);
        PutColour(out + 4 * size_t(x), p[0], p[1], p[2], 255);
      }
      break;
    default:  // 16 and 32
      if (layout.fields) {
        DecodeBitFieldsRow(in, out, width, bitCount, *layout.fields);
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

// Where a run-length stream writes next. Pixels the stream passes over (by a delta, an end of
// line, an end of bitmap or by ending early) get the blank pixel: palette index 0, or black in
// RLE24, which has no palette. We follow ImageMagick, which shows index 0 there, as Pillow means
// to: browsers make these pixels transparent, but a palette picture has no alpha here, and index
// 0 is the one choice that gives the same picture at 8 bits, where the bitmap keeps the indices.
class RunCursor {
 public:
  RunCursor(CImageBitmap& bitmap, const PixelLayout& layout, const uint8_t* blank)
      : m_bitmap(bitmap), m_layout(layout), m_pixelBytes(layout.depth / 8) {
    std::memcpy(m_blank, blank, 4);
    if (!Done()) m_row = TargetRow(m_bitmap, m_layout, 0);
  }

  bool Done() const { return m_stored >= m_layout.height; }
  uint8_t* Row() const { return m_row; }
  int32_t X() const { return m_x; }
  // Pixels that still fit into the current row; those beyond its end are dropped.
  int32_t Room() const { return m_layout.width - m_x; }
  void Advance(int32_t n) { m_x += n; }  // n is at most Room()

  void EndOfLine() { MoveTo(int64_t{m_stored} + 1, 0); }
  void Delta(unsigned right, unsigned up) { MoveTo(int64_t{m_stored} + up, int64_t{m_x} + right); }
  void Finish() { MoveTo(m_layout.height, 0); }

 private:
  // Blanks the pixels from the current place up to pixel x of stored row `stored`.
  void MoveTo(int64_t stored, int64_t x) {
    const int32_t width = m_layout.width;
    stored = std::min<int64_t>(stored, m_layout.height);
    while (m_stored < stored) {
      Fill(m_x, width);
      ++m_stored;
      m_x = 0;
      if (!Done()) m_row = TargetRow(m_bitmap, m_layout, m_stored);
    }
    if (Done()) return;
    const auto to = static_cast<int32_t>(std::min<int64_t>(x, width));
    if (to > m_x) {
      Fill(m_x, to);
      m_x = to;
    }
  }

  void Fill(int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) {
      std::memcpy(m_row + size_t(x) * m_pixelBytes, m_blank, size_t(m_pixelBytes));
    }
  }

  CImageBitmap& m_bitmap;
  const PixelLayout& m_layout;
  int m_pixelBytes;
  uint8_t m_blank[4];
  uint8_t* m_row = nullptr;
  int32_t m_stored = 0;
  int32_t m_x = 0;
};

// Pixel i of stored run-length data: a nibble (high one first), a byte, or 3 bytes of colour.
inline void PutStored(uint8_t* row, int32_t x, const uint8_t* in, int32_t i, int bitCount,
                      const PixelLayout& layout) {
  switch (bitCount) {
    case 4:
      PutIndex(row, x, (in[i >> 1] >> ((i & 1) ? 0 : 4)) & 0x0F, layout);
      break;
    case 8:
      PutIndex(row, x, in[i], layout);
      break;
    default: {  // 24
      const uint8_t* p = in + 3 * size_t(i);
      PutColour(row + 4 * size_t(x), p[0], p[1], p[2], 255);
      break;
    }
  }
}

// The bytes that n stored pixels take, and the pixels that n bytes hold.
int64_t StoredBytes(int64_t pixels, int bitCount) {
  return bitCount == 4 ? (pixels + 1) / 2 : pixels * (bitCount / 8);
}
int64_t PixelsIn(int64_t bytes, int bitCount) {
  return bitCount == 4 ? bytes * 2 : bytes / (bitCount / 8);
}

// Run-length coded rows (RLE4, RLE8, RLE24): a count and a value, or an escape (end of line, end
// of bitmap, delta, or an absolute run). A run that goes past the end of its row is cut there:
// common writers code every row of an odd width with a pixel or more beyond it. The whole run is
// still read, so the stream stays in step. Data that ends before the bitmap does keeps what it
// decoded, as other readers show it; the rest is blank.
void DecodeRuns(CImageBitmap& bitmap, CDataSource& source, int bitCount, const PixelLayout& layout,
                const uint8_t* blank) {
  const int valueBytes = bitCount == 24 ? 3 : 1;
  RunCursor cursor(bitmap, layout, blank);
  while (!cursor.Done() && source.Remaining() >= 1) {
    const unsigned count = source.TakeU8();
    if (count > 0) {
      if (source.Remaining() < valueBytes) break;
      const uint8_t* value = source.TakeBytes(valueBytes);
      const int32_t fit = std::min<int32_t>(static_cast<int32_t>(count), cursor.Room());
      for (int32_t i = 0; i < fit; ++i) {
        // RLE4 alternates the two nibbles of its value byte.
        PutStored(cursor.Row(), cursor.X() + i, value, bitCount == 4 ? (i & 1) : 0, bitCount,
                  layout);
      }
      cursor.Advance(fit);
      continue;
    }
    if (source.Remaining() < 1) break;
    const unsigned code = source.TakeU8();
    if (code == 0) {
      cursor.EndOfLine();
    } else if (code == 1) {
      break;  // end of bitmap
    } else if (code == 2) {
      if (source.Remaining() < 2) break;
      const uint8_t* delta = source.TakeBytes(2);
      cursor.Delta(delta[0], delta[1]);
    } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
      const int64_t bytes = StoredBytes(code, bitCount);
      const auto have =
          static_cast<int32_t>(std::min<int64_t>(bytes + (bytes & 1), source.Remaining()));
      const uint8_t* in = source.TakeBytes(have);
      const int64_t present = std::min<int64_t>(code, PixelsIn(have, bitCount));
      const auto fit = static_cast<int32_t>(std::min<int64_t>(present, cursor.Room()));
      for (int32_t i = 0; i < fit; ++i) {
        PutStored(cursor.Row(), cursor.X() + i, in, i, bitCount, layout);
      }
      cursor.Advance(fit);
      if (have < bytes) break;
    }
  }
  cursor.Finish();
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
  return bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
         bitCount == 24 || bitCount == 32;
}

// Whether 16 or 32-bit pixels are given by masks. At 16 bits any compression but 0 means masks,
// as it always has here; at 32 bits only the two bit-field codes do.
bool HasBitFields(const CBMPDecoder::Headers& headers) {
  if (headers.bitCount == 16) return headers.compression != 0;
  return headers.bitCount == 32 &&
         (headers.compression == kBitFields || headers.compression == kAlphaBitFields);
}

// The masks: red, green and blue follow the first 40 header bytes (inside the longer headers,
// after the 40-byte one); an alpha mask follows them in headers of 56 bytes and more, and after
// any header with compression 6. Without an alpha mask (or with an empty one) pixels are
// opaque. Returns the number of bytes read.
int ReadBitFields(CDataSource& source, const CBMPDecoder::Headers& headers, PixelLayout& layout) {
  const bool alphaMask =
      headers.headerSize >= kAlphaMaskHeaderSize || headers.compression == kAlphaBitFields;
  const int bytes = alphaMask ? 16 : 12;
  const uint8_t* masks = source.TakeBytes(bytes);
  layout.fields.emplace(BitFields{
      .blue = ChannelField(fw::GetLE32(masks + 8), 0),
      .green = ChannelField(fw::GetLE32(masks + 4), 0),
      .red = ChannelField(fw::GetLE32(masks), 0),
      .alpha = ChannelField(alphaMask ? fw::GetLE32(masks + 12) : 0, 255),
  });
  layout.alpha = alphaMask && fw::GetLE32(masks + 12) != 0;
  return bytes;
}

// 16-bit pixels without masks are 5-5-5.
BitFields Fields555() {
  return BitFields{
      .blue = ChannelField(0x001F, 0),
      .green = ChannelField(0x03E0, 0),
      .red = ChannelField(0x7C00, 0),
      .alpha = ChannelField(0, 255),
  };
}

enum class Coding { kRows, kRle4, kRle8, kRle24 };

// Any compression but 0 at 4 and 8 bits is RLE4 or RLE8; compression 4 at 24 bits is RLE24 only
// in the OS/2 2.x header, where it was defined.
Coding CodingOf(const CBMPDecoder::Headers& headers) {
  if (headers.compression == 0) return Coding::kRows;
  if (headers.bitCount == 4) return Coding::kRle4;
  if (headers.bitCount == 8) return Coding::kRle8;
  if (headers.bitCount == 24 && headers.compression == kRle24 &&
      headers.headerSize == kOs2HeaderSize) {
    return Coding::kRle24;
  }
  return Coding::kRows;
}

void TraceCoding(Coding coding, int bitCount) {
  switch (coding) {
    case Coding::kRle4:
      Trace(2, "Decoding RLE4-compressed bitmap.\n");
      return;
    case Coding::kRle8:
      Trace(2, "Decoding RLE8-compressed bitmap.\n");
      return;
    case Coding::kRle24:
      Trace(2, "Decoding RLE24-compressed bitmap.\n");
      return;
    case Coding::kRows:
      break;
  }
  switch (bitCount) {
    case 1:
      Trace(2, "Decoding 1 bit per pixel bitmap.\n");
      break;
    case 2:
      Trace(2, "Decoding 2 bit per pixel bitmap.\n");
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

  const uint32_t size = fw::GetLE32(source.PeekBytes(4));
  if (size == kCoreHeaderSize) {
    const uint8_t* core = source.TakeBytes(kCoreHeaderSize);
    Trace(2, "Bitmap header is ok.\n");
    headers.headerSize = kCoreHeaderSize;
    headers.width = fw::GetLE16(core + 4);
    headers.height = fw::GetLE16(core + 6);
    headers.bitCount = fw::GetLE16(core + 10);
    return headers;
  }
  // The short OS/2 2.x header is the 40-byte one cut after the bit count.
  const bool shortOs2 = size == kShortOs2HeaderSize;
  const uint8_t* info = source.TakeBytes(shortOs2 ? kShortOs2HeaderSize : fw::kInfoHeaderSize);
  headers.headerSize = fw::GetLE32(info);
  if (headers.headerSize < fw::kInfoHeaderSize && !shortOs2) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Bitmap decoder: BITMAPINFOHEADER has wrong size.");
  }
  Trace(2, "Bitmap header is ok.\n");
  headers.width = static_cast<int32_t>(fw::GetLE32(info + 4));
  headers.height = static_cast<int32_t>(fw::GetLE32(info + 8));
  headers.bitCount = fw::GetLE16(info + 14);
  if (!shortOs2) {
    headers.compression = fw::GetLE32(info + 16);
    headers.colorsUsed = fw::GetLE32(info + 32);
  }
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
      fw::kFileHeaderSize + std::min<int64_t>(headers.headerSize, fw::kInfoHeaderSize);

  PixelLayout layout;
  layout.width = headers.width;
  layout.topDown = headers.height < 0;
  layout.height = layout.topDown ? -headers.height : headers.height;

  if (HasBitFields(headers)) {
    position += ReadBitFields(source, headers, layout);
  } else if (bitCount == 16) {
    layout.fields.emplace(Fields555());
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
  // Alpha counts, as in TGA pictures, when the file gives it a mask of its own; the fourth byte
  // of 32-bit pixels without masks is kept as stored but does not count.
  bitmap.Create(layout.width, layout.height, layout.depth, layout.alpha);
  if (layout.depth == 8) bitmap.SetPalette(layout.palette);
  fw::BitmapLock lock(bitmap, false, true);

  const Coding coding = CodingOf(headers);
  TraceCoding(coding, bitCount);
  if (coding == Coding::kRows) {
    DecodeUncompressed(bitmap, source, bitCount, layout);
  } else {
    uint8_t blank[4] = {0, 0, 0, 255};  // index 0 at depth 8, black in RLE24
    if (layout.depth == 32 && layout.palette != nullptr) std::memcpy(blank, layout.palette, 4);
    DecodeRuns(bitmap, source, bitCount, layout, blank);
  }
  Trace(3, "Decoding finished.\n");
}
