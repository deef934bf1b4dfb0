#include "decoders/tga_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/pick_target_depth.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"
#include "decoders/channel_widening.h"

namespace {

constexpr int kTableEntries = 256;

// How the bytes of one stored pixel (or colour map entry) are laid out.
enum class Layout {
  kIndex,      // 8 bits: an index into the colour map or the grey table
  kRgb555,     // 15 bits: 5-5-5 colour, opaque; each channel widened to 8 bits
  kArgb1555,   // 16 bits: the same colour, bit 15 gives alpha
  kGreyAlpha,  // 16 bits of a grey picture: grey byte, then alpha byte
  kBgr,        // 24 bits
  kBgra,       // 32 bits
};

// Grey pictures of 16 bits carry a grey level and its alpha, not a 5-5-5 colour.
Layout LayoutOf(int bits, bool grey) {
  switch (bits) {
    case 8:
      return Layout::kIndex;
    case 15:
      return Layout::kRgb555;
    case 16:
      return grey ? Layout::kGreyAlpha : Layout::kArgb1555;
    case 24:
      return Layout::kBgr;
    default:  // 32
      return Layout::kBgra;
  }
}

struct PixelFormat {
  Layout layout = Layout::kBgr;
  int bytes = 0;                   // bytes per stored pixel
  int depth = 32;                  // the bitmap's depth, 8 or 32
  const uint8_t* table = nullptr;  // 256 entries for 8-bit pixels
};

bool IsKnownDepth(int bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// One stored pixel (or colour map entry) as blue, green, red, alpha.
inline void ConvertPixel(const uint8_t* in, uint8_t* out, Layout layout, const uint8_t* table) {
  switch (layout) {
    case Layout::kIndex:
      std::memcpy(out, table + 4 * size_t(in[0]), 4);
      break;
    case Layout::kRgb555:
    case Layout::kArgb1555: {
      const unsigned v = fw::GetLE16(in);
      out[0] = fw::kFiveBitsScaled[v & 0x1F];
      out[1] = fw::kFiveBitsScaled[(v >> 5) & 0x1F];
      out[2] = fw::kFiveBitsScaled[(v >> 10) & 0x1F];
      out[3] = layout == Layout::kRgb555 ? 255 : (v & 0x8000) ? 128 : 0;
      break;
    }
    case Layout::kGreyAlpha:
      out[0] = out[1] = out[2] = in[0];
      out[3] = in[1];
      break;
    case Layout::kBgr:
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
      break;
    case Layout::kBgra:
      std::memcpy(out, in, 4);
      break;
  }
}

void ConvertPixels(const uint8_t* in, uint8_t* out, int32_t count, const PixelFormat& format) {
  if (format.depth == 8) {
    std::memcpy(out, in, static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    ConvertPixel(in + size_t(i) * format.bytes, out + 4 * size_t(i), format.layout, format.table);
  }
}

// Walks the bitmap's pixels in the order the file stores them: row after row from the origin's
// edge, each row from its first stored pixel on. A right origin is mirrored once the rows are
// full, so here every row is filled from its left end.
class StoredOrder {
 public:
  StoredOrder(CImageBitmap& bitmap, bool topDown, int pixelBytes)
      : m_bitmap(bitmap),
        m_width(bitmap.Width()),
        m_height(bitmap.Height()),
        m_topDown(topDown),
        m_pixelBytes(pixelBytes),
        m_left(int64_t{m_width} * m_height) {}

  bool Done() const { return m_left == 0; }
  int64_t PixelsLeft() const { return m_left; }
  int32_t StoredRow() const { return m_row; }
  int32_t RoomInRow() const { return m_width - m_x; }
  uint8_t* Here() {
    uint8_t* row = m_bitmap.Row(m_topDown ? m_row : m_height - 1 - m_row);
    return row + size_t(m_x) * m_pixelBytes;
  }
  // n is at most RoomInRow().
  void Advance(int32_t n) {
    m_left -= n;
    m_x += n;
    if (m_x == m_width) {
      m_x = 0;
      ++m_row;
    }
  }

 private:
  CImageBitmap& m_bitmap;
  int32_t m_width;
  int32_t m_height;
  bool m_topDown;
  int m_pixelBytes;
  int64_t m_left;
  int32_t m_row = 0;
  int32_t m_x = 0;
};

void DecodeRawPixels(CDataSource& source, StoredOrder& pixels, const PixelFormat& format) {
  while (!pixels.Done()) {
    const int32_t count = pixels.RoomInRow();
    ConvertPixels(source.TakeBytes(count * format.bytes), pixels.Here(), count, format);
    pixels.Advance(count);
  }
}

// count pixels of one value, continuing into the following rows.
void FillRun(const uint8_t* in, int32_t count, StoredOrder& pixels, const PixelFormat& format) {
  uint8_t value[4];
  ConvertPixels(in, value, 1, format);
  while (count > 0) {
    const int32_t n = std::min(count, pixels.RoomInRow());
    uint8_t* out = pixels.Here();
    if (format.depth == 8) {
      std::memset(out, value[0], static_cast<size_t>(n));
    } else {
      for (int32_t i = 0; i < n; ++i) std::memcpy(out + 4 * size_t(i), value, 4);
    }
    pixels.Advance(n);
    count -= n;
  }
}

// count stored pixels, continuing into the following rows.
void CopyLiteral(const uint8_t* in, int32_t count, StoredOrder& pixels, const PixelFormat& format) {
  while (count > 0) {
    const int32_t n = std::min(count, pixels.RoomInRow());
    ConvertPixels(in, pixels.Here(), n, format);
    pixels.Advance(n);
    in += size_t(n) * format.bytes;
    count -= n;
  }
}

// Packets are read in place within what remains of the input, and the bytes of each completed
// row are taken from the source, so that progress advances as rows fill. A packet may continue
// across the end of a row, as the format's later revision allows and common writers do; one that
// runs past the last pixel of the picture is clipped there, as other readers do, and its excess
// pixels, which nothing would show, need not be in the file.
void DecodeCodedPixels(CDataSource& source, StoredOrder& pixels, const PixelFormat& format) {
  const uint8_t* in = source.CurrentPointer();
  const int32_t available = source.Remaining();
  int32_t used = 0;
  int32_t taken = 0;
  while (!pixels.Done()) {
    if (used >= available) source.FailPastEnd(int64_t{used - taken} + 1);
    const unsigned packet = in[used++];
    const bool run = packet & 0x80;
    const int64_t stated = run ? int64_t(packet) - 127 : int64_t(packet) + 1;
    const auto count = static_cast<int32_t>(std::min(stated, pixels.PixelsLeft()));
    const int32_t inBytes = run ? format.bytes : count * format.bytes;
    if (inBytes > available - used) source.FailPastEnd(int64_t{used - taken} + inBytes);
    const int32_t row = pixels.StoredRow();
    if (run) {
      FillRun(in + used, count, pixels, format);
    } else {
      CopyLiteral(in + used, count, pixels, format);
    }
    used += inBytes;
    if (pixels.StoredRow() != row) {
      source.TakeBytes(used - taken);
      taken = used;
    }
  }
  source.TakeBytes(used - taken);
}

// A right origin stores each row from its right end.
void MirrorRows(CImageBitmap& bitmap, int pixelBytes) {
  const int32_t width = bitmap.Width();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.Row(y);
    if (pixelBytes == 1) {
      std::reverse(row, row + width);
      continue;
    }
    for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
      uint8_t held[4];
      std::memcpy(held, row + 4 * size_t(left), 4);
      std::memcpy(row + 4 * size_t(left), row + 4 * size_t(right), 4);
      std::memcpy(row + 4 * size_t(right), held, 4);
    }
  }
}

// Reads the colour map into the table; the format is checked by the caller.
void ReadColourMap(CDataSource& source, const CTGADecoder::Header& header, uint8_t* table) {
  const int entryBits = header.colourMapEntrySize;
  const int entryBytes = (entryBits + 7) / 8;
  const Layout layout = LayoutOf(entryBits, false);
  const uint8_t* in = source.TakeBytes(int32_t{header.colourMapLength} * entryBytes);
  for (int i = 0; i < header.colourMapLength; ++i) {
    ConvertPixel(in + size_t(i) * entryBytes, table + 4 * (header.colourMapFirst + i), layout,
                 nullptr);
  }
}

// Values that would make the decoder write outside its 256-entry table, or read pixels of a size
// it does not know, are refused before anything is allocated.
void CheckHeader(const CTGADecoder::Header& header) {
  const int type = header.imageType;
  if (!((type >= 1 && type <= 3) || (type >= 9 && type <= 11))) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Unknown TGA image type.");
  }
  if (!IsKnownDepth(header.pixelDepth)) {
    ReportFailure(ERR_DAMAGED_FORMAT, "TGA decoder: Unsupported pixel depth.");
  }
  const bool hasMap = header.colourMapType != 0 && header.colourMapLength > 0;
  if (hasMap) {
    if (int{header.colourMapFirst} + header.colourMapLength > kTableEntries) {
      ReportFailure(ERR_DAMAGED_FORMAT, "TGA decoder: Colour map does not fit 256 entries.");
    }
    const int entryBits = header.colourMapEntrySize;
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
      ReportFailure(ERR_DAMAGED_FORMAT, "TGA decoder: Unsupported colour map entry size.");
    }
  }
  const bool grey = type == 3 || type == 11;
  if (header.pixelDepth == 8 && !grey && !hasMap) {
    ReportFailure(ERR_DAMAGED_FORMAT, "TGA decoder: 8-bit pixels without a colour map.");
  }
}

}  // namespace

CTGADecoder::Header CTGADecoder::ReadHeader(CDataSource& source) {
  Trace(2, "Decoding TGA.\n");
  const uint8_t* in = source.TakeBytes(kHeaderSize);
  Header header;
  header.idLength = in[0];
  header.colourMapType = in[1];
  header.imageType = in[2];
  header.colourMapFirst = fw::GetLE16(in + 3);
  header.colourMapLength = fw::GetLE16(in + 5);
  header.colourMapEntrySize = in[7];
  header.width = fw::GetLE16(in + 12);
  header.height = fw::GetLE16(in + 14);
  header.pixelDepth = in[16];
  header.descriptor = in[17];
  return header;
}

void CTGADecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                             CDataSource& source) {
  const Header header = ReadHeader(source);
  source.TakeBytes(header.idLength);
  CheckHeader(header);

  const bool grey = header.imageType == 3 || header.imageType == 11;
  PixelFormat format;
  format.layout = LayoutOf(header.pixelDepth, grey);
  format.bytes = (header.pixelDepth + 7) / 8;
  // Only 8-bit pixels can be kept as indices; deeper pixels always need 32 bits.
  format.depth = header.pixelDepth == 8 && PickTargetDepth(8, bpp) == 8 ? 8 : 32;
  bpp = format.depth;
  const bool alpha = format.depth == 32 && (header.pixelDepth == 16 || header.pixelDepth == 32);
  bitmap.Create(header.width, header.height, format.depth, alpha);

  if (!auxiliary.Allocate(4 * kTableEntries)) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory for palette.");
  }
  uint8_t* table = auxiliary.data();
  // Indices beyond the colour map give opaque black.
  for (int i = 0; i < kTableEntries; ++i) table[4 * i + 3] = 255;
  if (header.colourMapType != 0 && header.colourMapLength > 0) {
    ReadColourMap(source, header, table);
  }
  if (grey) {
    for (int i = 0; i < kTableEntries; ++i) {
      const auto level = static_cast<uint8_t>(i);
      const uint8_t entry[4] = {level, level, level, 255};
      std::memcpy(table + 4 * i, entry, 4);
    }
  }
  format.table = table;
  if (format.depth == 8) bitmap.SetPalette(table);

  fw::BitmapLock lock(bitmap, false, true);
  StoredOrder pixels(bitmap, header.TopOrigin(), format.depth / 8);
  if (header.imageType >= 9) {
    DecodeCodedPixels(source, pixels, format);
  } else {
    DecodeRawPixels(source, pixels, format);
  }
  if (header.RightOrigin()) MirrorRows(bitmap, format.depth / 8);
}
