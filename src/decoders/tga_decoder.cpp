#include "decoders/tga_decoder.h"

#include <algorithm>
#include <cstring>

#include "bitmap/dib_header.h"
#include "core/error_codes.h"
#include "core/pick_target_depth.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"

namespace {

constexpr int kTableEntries = 256;

// How the bytes of one stored pixel (or colour map entry) are laid out.
enum class Layout {
  kIndex,      // 8 bits: an index into the colour map or the grey table
  kRgb555,     // 15 bits: 5-5-5 colour, opaque
  kArgb1555,   // 16 bits: 5-5-5 colour, bit 15 gives alpha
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
      out[0] = static_cast<uint8_t>((v & 0x1F) << 3);
      out[1] = static_cast<uint8_t>((v >> 2) & 0xF8);
      out[2] = static_cast<uint8_t>((v >> 7) & 0xF8);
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

// Decodes one run-length coded row. Packets are read in place within what remains of the input
// and the row's bytes are taken from the source once it is complete; a packet that needs more
// than remains fails like any read past the end.
void DecodeCodedRow(CDataSource& source, uint8_t* out, int32_t width, const PixelFormat& format) {
  const uint8_t* in = source.CurrentPointer();
  const int32_t available = source.Remaining();
  const int outBytes = format.depth / 8;
  int32_t used = 0;
  int32_t x = 0;
  while (x < width) {
    if (used >= available) source.FailPastEnd(int64_t{used} + 1);
    const unsigned packet = in[used++];
    const bool run = packet & 0x80;
    const int32_t count = run ? int32_t(packet) - 127 : int32_t(packet) + 1;
    if (count > width - x) {
      ReportFailure(ERR_DAMAGED_FORMAT, "TGA decoder: Run goes past the end of a row.");
    }
    const int32_t inBytes = run ? format.bytes : count * format.bytes;
    if (inBytes > available - used) source.FailPastEnd(int64_t{used} + inBytes);
    uint8_t* first = out + size_t(x) * outBytes;
    if (!run) {
      ConvertPixels(in + used, first, count, format);
    } else {
      ConvertPixels(in + used, first, 1, format);
      for (int32_t i = 1; i < count; ++i) {
        std::memcpy(first + size_t(i) * outBytes, first, outBytes);
      }
    }
    used += inBytes;
    x += count;
  }
  source.TakeBytes(used);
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

  const bool coded = header.imageType >= 9;
  const bool topDown = header.TopOrigin();
  const int32_t width = header.width;
  const int32_t height = header.height;
  fw::BitmapLock lock(bitmap, false, true);
  for (int32_t stored = 0; stored < height; ++stored) {
    uint8_t* row = bitmap.Row(topDown ? stored : height - 1 - stored);
    if (coded) {
      DecodeCodedRow(source, row, width, format);
    } else {
      ConvertPixels(source.TakeBytes(width * format.bytes), row, width, format);
    }
  }
  if (header.RightOrigin()) MirrorRows(bitmap, format.depth / 8);
}
