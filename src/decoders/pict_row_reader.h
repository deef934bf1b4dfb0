#pragma once

#include <cstdint>
#include <vector>

#include "decoders/data_source.h"

namespace fw {

// Reads the stored rows of a QuickDraw raster one at a time. Rows shorter than 8 bytes are
// stored as they are; longer rows are PackBits coded behind a byte count (one byte for rows of
// up to 250 bytes, two for longer ones). A unit is the item a PackBits run repeats: one byte, or
// two for 16-bit pixels.
class PictRowReader {
 public:
  // rowLength is the stored row length (row bytes without the pixmap flag); neededBytes is what
  // the caller reads from each row to fill the bitmap's width. Both are at most 32 bits of
  // pixels times the 16-bit width, so they fit an int32_t.
  PictRowReader(int32_t rowLength, int unitBytes, int32_t neededBytes);

  // The next row: rowLength bytes or more, zero where the stored row ended early. A coded row
  // that decodes to more than rowLength bytes is refused (code 1), since the rows would no
  // longer line up with the picture.
  const uint8_t* ReadRow(CDataSource& source);

  // Moves past one stored row without decoding it.
  static void SkipRow(CDataSource& source, int32_t rowLength);

 private:
  void Unpack(const uint8_t* in, int32_t count);

  int32_t m_rowLength;
  int m_unitBytes;
  std::vector<uint8_t> m_row;
};

}  // namespace fw
