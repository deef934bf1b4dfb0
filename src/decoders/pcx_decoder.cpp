#include "decoders/pcx_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"

namespace {

constexpr int kTableEntries = 256;
constexpr uint8_t kPaletteMarker = 12;

inline void PutColour(uint8_t* out, uint8_t blue, uint8_t green, uint8_t red) {
  out[0] = blue;
  out[1] = green;
  out[2] = red;
  out[3] = 255;
}

// Fills the 256-entry table (blue, green, red, 255) from red-green-blue triples; entries the
// file does not define are opaque black.
void SetTriples(uint8_t* table, const uint8_t* triples, int count) {
  for (int i = 0; i < kTableEntries; ++i) {
    if (i < count) {
      PutColour(table + 4 * i, triples[3 * i + 2], triples[3 * i + 1], triples[3 * i]);
    } else {
      PutColour(table + 4 * i, 0, 0, 0);
    }
  }
}

// Decodes one scan line (all planes) of `length` bytes. The coded length is only known by
// decoding, so the bytes are read in place within what remains of the input and taken from the
// source once the line is complete; a line that needs more than remains fails like any read
// past the end.
void DecodeScanLine(CDataSource& source, uint8_t* out, int32_t length, bool lastLine) {
  const uint8_t* in = source.CurrentPointer();
  const int32_t available = source.Remaining();
  int32_t used = 0;
  int32_t filled = 0;
  while (filled < length) {
    if (used >= available) source.FailPastEnd(int64_t{used} + 1);
    const uint8_t code = in[used++];
    if (code <= 191) {
      out[filled++] = code;
      continue;
    }
    const int32_t count = code & 0x3F;
    if (used >= available) source.FailPastEnd(int64_t{used} + 1);
    const uint8_t value = in[used++];
    if (count > length - filled) {
      // Each scan line is coded on its own: a run that carries on into the next line means
      // the lines do not have the length the header gives, so the picture would be sheared.
      if (lastLine) ReportFailure(ERR_INTERNAL, "repeat count spans end of image.");
      ReportFailure(ERR_DAMAGED_FORMAT, "Error decoding pcx: Run goes past the end of a row.");
    }
    std::memset(out + filled, value, static_cast<size_t>(count));
    filled += count;
  }
  source.TakeBytes(used);
}

// Turns one decoded scan line into 32-bit pixels. 8-bit single-plane lines are not handled here:
// their palette follows the whole picture.
void ConvertScanLine(const uint8_t* line, uint8_t* out, const CPCXDecoder::Header& header,
                     const uint8_t* table) {
  const int32_t width = header.width;
  const size_t bytesPerLine = header.bytesPerLine;
  const int bits = header.bitsPerPixel;
  if (bits == 8) {  // three planes: red, green, blue
    const uint8_t* red = line;
    const uint8_t* green = line + bytesPerLine;
    const uint8_t* blue = line + 2 * bytesPerLine;
    for (int32_t x = 0; x < width; ++x) PutColour(out + 4 * size_t(x), blue[x], green[x], red[x]);
  } else if (header.planes == 1) {  // packed pixels of 1, 2 or 4 bits, most significant first
    const unsigned mask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
      const size_t bit = size_t(x) * bits;
      const unsigned index = (line[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
      std::memcpy(out + 4 * size_t(x), table + 4 * index, 4);
    }
  } else {  // 1-bit planes: plane p gives bit p of the index
    for (int32_t x = 0; x < width; ++x) {
      const size_t byte = size_t(x) >> 3;
      const int shift = 7 - (x & 7);
      unsigned index = 0;
      for (int p = 0; p < header.planes; ++p) {
        index |= ((line[p * bytesPerLine + byte] >> shift) & 1u) << p;
      }
      std::memcpy(out + 4 * size_t(x), table + 4 * index, 4);
    }
  }
}

void CheckLayout(const CPCXDecoder::Header& header) {
  const int bits = header.bitsPerPixel;
  const int planes = header.planes;
  if (bits == 1 && planes >= 5) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Can't handle image with more than 4 planes.");
  }
  const bool accepted = (bits == 1 && planes >= 1) ||
                        ((bits == 2 || bits == 4 || bits == 8) && (planes == 1 || planes == 3));
  if (!accepted) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Can't handle bits per pixel image with planes.");
  }
  if (planes == 3 && (bits == 2 || bits == 4)) {
    ReportFailure(ERR_INTERNAL, "Can't handle more than 1 bit per pixel.");
  }
  // Each plane of a scan line must hold the whole width; the pixel loops rely on it.
  const int64_t neededBits = int64_t{header.width} * bits;
  if (int64_t{header.bytesPerLine} * 8 < neededBits) {
    ReportFailure(ERR_DAMAGED_FORMAT, "Error decoding pcx: Bytes per line too few for the width.");
  }
}

}  // namespace

CPCXDecoder::Header CPCXDecoder::ReadHeader(CDataSource& source) {
  const uint8_t* in = source.TakeBytes(kHeaderSize);
  if (in[0] != 10) ReportFailure(ERR_DAMAGED_FORMAT, "Error decoding pcx: Not a PCX file.");
  if (in[2] != 1) ReportFailure(ERR_DAMAGED_FORMAT, "File has unknown encoding scheme.");
  Header header;
  header.bitsPerPixel = in[3];
  header.width = int32_t{fw::GetLE16(in + 8)} - fw::GetLE16(in + 4) + 1;
  header.height = int32_t{fw::GetLE16(in + 10)} - fw::GetLE16(in + 6) + 1;
  std::memcpy(header.palette, in + 16, sizeof header.palette);
  header.planes = in[65];
  header.bytesPerLine = fw::GetLE16(in + 66);
  if (header.width < 0 || header.height < 0) {
    ReportFailure(ERR_DAMAGED_FORMAT, "Error decoding pcx: Invalid picture size.");
  }
  return header;
}

void CPCXDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                             CDataSource& source) {
  Trace(2, "Decoding PCX.\n");
  const Header header = ReadHeader(source);
  // The layout is checked before the bitmap is made, so that a file that cannot be decoded
  // costs no allocation.
  CheckLayout(header);
  bpp = 32;
  bitmap.Create(header.width, header.height, 32, false);

  // Bounded by the 16-bit header fields: at most 4 planes of 65535 bytes.
  const int32_t lineBytes = int32_t{header.planes} * header.bytesPerLine;
  fw::HeapBlock line;
  if (!auxiliary.Allocate(4 * kTableEntries) || !line.Allocate(static_cast<size_t>(lineBytes))) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  }
  uint8_t* table = auxiliary.data();
  SetTriples(table, header.palette, 16);
  const bool palette256 = header.bitsPerPixel == 8 && header.planes == 1;
  // Monochrome files are often written with an empty or meaningless header palette.
  if (header.bitsPerPixel == 1 && header.planes == 1) {
    PutColour(table, 0, 0, 0);
    PutColour(table + 4, 255, 255, 255);
  }

  fw::BitmapLock lock(bitmap, false, true);
  for (int32_t y = 0; y < header.height; ++y) {
    DecodeScanLine(source, line.data(), lineBytes, y == header.height - 1);
    if (palette256) {
      // The palette comes after the picture: keep the indices in the row for now.
      std::memcpy(bitmap.Row(y), line.data(), static_cast<size_t>(header.width));
    } else {
      ConvertScanLine(line.data(), bitmap.Row(y), header, table);
    }
  }
  if (!palette256) return;

  if (*source.TakeBytes(1) != kPaletteMarker) {
    ReportFailure(ERR_INTERNAL, "bad color map signature.");
  }
  SetTriples(table, source.TakeBytes(3 * kTableEntries), kTableEntries);
  for (int32_t y = 0; y < header.height; ++y) {
    uint8_t* row = bitmap.Row(y);
    // Right to left: pixel x is written at 4x and up, never over an index not yet read.
    for (int32_t x = header.width - 1; x >= 0; --x) {
      std::memcpy(row + 4 * size_t(x), table + 4 * size_t(row[x]), 4);
    }
  }
}
