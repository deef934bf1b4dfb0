/*
 * Writes a bitmap as an uncompressed BMP: EncodeBody picks the depth written (24 for 32-bit
 * bitmaps, the bitmap's own for 1-8 bits), derives the 4-byte-aligned file row size once, and
 * passes it to WriteHeaders and then to one of the two row writers. The header's file size and
 * pixel offset are computed from that same row size, so the rows written must fill exactly
 * fileRowBytes each.
 */
#include "encoders/bmp_encoder.h"

#include <vector>

#include "bitmap/dib_header.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

namespace {

void WriteHeaders(CDataSink& sink, const CImageBitmap& bitmap, int bitCount, int64_t fileRowBytes) {
  // Only paletted depths get a colour table, with the full entry count for the depth, 4 bytes per
  // entry.
  const int paletteEntries = bitCount <= 8 ? CImageBitmap::PaletteEntries(bitCount) : 0;
  const int64_t pixelOffset =
      fw::kFileHeaderSize + fw::kInfoHeaderSize + 4 * int64_t{paletteEntries};
  const int64_t fileSize = pixelOffset + fileRowBytes * bitmap.Height();

  // The remaining header bytes start at zero through aggregate initialisation, so only non-zero
  // fields need writing.
  uint8_t headers[fw::kFileHeaderSize + fw::kInfoHeaderSize] = {'B', 'M'};
  fw::PutLE32(headers + 2, static_cast<uint32_t>(fileSize));
  fw::PutLE32(headers + 10, static_cast<uint32_t>(pixelOffset));
  fw::PutInfoHeader(headers + fw::kFileHeaderSize, bitmap.Width(), bitmap.Height(), bitCount);
  sink.WriteBytes(sizeof headers, headers);
  if (paletteEntries > 0) sink.WriteBytes(4 * int64_t{paletteEntries}, bitmap.Palette());
}

// 24-bit rows: blue, green, red of each pixel, padded to 4 bytes with 0x20 then zeros.
void WriteTrueColourRows(CDataSink& sink, const CImageBitmap& bitmap, int64_t fileRowBytes) {
  const int32_t width = bitmap.Width();
  std::vector<uint8_t> row(static_cast<size_t>(fileRowBytes), 0);
  // The buffer is reused for every row and the pixel loop only overwrites the first 3*width bytes,
  // so this padding byte and the zeros after it stay in place. Padding exists exactly when 3*width
  // is not a multiple of 4, that is, when width is not.
  if (width % 4 != 0) row[3 * size_t(width)] = 0x20;
  // From the last bitmap row to the first, the bottom-up order of a BMP with a positive height.
  for (int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    fw::CheckTimeLimit();
    const uint8_t* in = bitmap.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      // Bytes 0-2 of each 4-byte source pixel are copied and the fourth (alpha) is dropped.
      row[3 * size_t(x)] = in[4 * size_t(x)];
      row[3 * size_t(x) + 1] = in[4 * size_t(x) + 1];
      row[3 * size_t(x) + 2] = in[4 * size_t(x) + 2];
    }
    sink.WriteBytes(fileRowBytes, row.data());
  }
}

// Palette rows: the stored pixel bytes, then padding left as the buffer's zeros.
void WritePaletteRows(CDataSink& sink, const CImageBitmap& bitmap, int64_t fileRowBytes) {
  // The packed bytes of a stored row rather than its stride, so any padding the bitmap keeps in
  // memory is not copied.
  const int64_t pixelBytes = CImageBitmap::PixelBytes(bitmap.Width(), bitmap.BitsPerPixel());
  for (int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    fw::CheckTimeLimit();
    sink.WriteBytes(pixelBytes, bitmap.Row(y));
    sink.SkipBytes(fileRowBytes - pixelBytes);
  }
}

}  // namespace

void CBMPEncoder::EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) {
  // Depths 9-31 and above 32 are rejected.
  if (bitmap.BitsPerPixel() > 8 && bitmap.BitsPerPixel() != 32) {
    ReportFailure(ERR_UNSUPPORTED_FORMAT, "BMP encoder: bitmaps of this depth are not written.");
  }
  fw::BitmapLock lock(bitmap, true, false);
  const bool trueColour = bitmap.BitsPerPixel() > 8;
  const int bitCount = trueColour ? 24 : bitmap.BitsPerPixel();
  // Rounded up to whole 32-bit words: with width 10, 24 bits gives (240+31)/32*4 = 32 bytes (30 of
  // pixels), 8 bits gives 12 and 1 bit gives 4.
  const int64_t fileRowBytes = (int64_t{bitmap.Width()} * bitCount + 31) / 32 * 4;
  WriteHeaders(sink, bitmap, bitCount, fileRowBytes);
  if (trueColour) {
    WriteTrueColourRows(sink, bitmap, fileRowBytes);
  } else {
    WritePaletteRows(sink, bitmap, fileRowBytes);
  }
}
