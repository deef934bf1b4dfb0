/*
 * Decodes one stored QuickDraw raster row at a time into a buffer reused for every row. ReadRow
 * chooses by row length between a row stored as is and a PackBits-coded row behind a byte count,
 * and Unpack expands the coded bytes. The buffer holds the larger of rowLength and neededBytes, so
 * the caller can read neededBytes even when the stored row is shorter. SkipRow follows the same
 * framing but needs no reader object.
 */
#include "decoders/pict_row_reader.h"

#include <algorithm>
#include <cstring>

#include "core/error_codes.h"
#include "core/report.h"

namespace fw {

namespace {

constexpr int32_t kShortestCodedRow = 8;
constexpr int32_t kLongestSmallCountRow = 250;

// For example, a rowLength of 251 reads a two-byte big-endian count, and 250 reads one byte.
int32_t ReadByteCount(CDataSource& source, int32_t rowLength) {
  return rowLength > kLongestSmallCountRow ? source.TakeBE16() : source.TakeU8();
}

[[noreturn]] void ReportDamagedRow() {
  ReportFailure(ERR_DAMAGED_FORMAT, "PICT row data runs past the end of the row.");
}

}  // namespace

PictRowReader::PictRowReader(int32_t rowLength, int unitBytes, int32_t neededBytes)
    : m_rowLength(rowLength),
      m_unitBytes(unitBytes),
      m_row(static_cast<size_t>(std::max(rowLength, neededBytes))) {}

const uint8_t* PictRowReader::ReadRow(CDataSource& source) {
  // Zeroing first leaves zeros wherever the row decodes short.
  std::fill(m_row.begin(), m_row.end(), 0);
  if (m_rowLength < kShortestCodedRow) {
    std::memcpy(m_row.data(), source.TakeBytes(m_rowLength), static_cast<size_t>(m_rowLength));
  } else {
    const int32_t count = ReadByteCount(source, m_rowLength);
    Unpack(source.TakeBytes(count), count);
  }
  return m_row.data();
}

// Flag bytes below 0x80 are followed by flag + 1 literal units, 0x80 is padding, and any other
// flag repeats the unit that follows 257 - flag times.
void PictRowReader::Unpack(const uint8_t* in, int32_t count) {
  const int32_t unit = m_unitBytes;
  int32_t used = 0;
  int32_t filled = 0;
  while (used < count) {
    const uint8_t flag = in[used++];
    if (flag == 0x80) continue;
    const bool literal = flag < 0x80;
    // For example, flag 0x02 gives 3 literal units, and flag 0xFE repeats one unit 3 times.
    const int32_t units = literal ? flag + 1 : 257 - flag;
    const int32_t inBytes = literal ? units * unit : unit;
    if (inBytes > count - used) {
      ReportFailure(ERR_DAMAGED_FORMAT, "PICT row data ends inside a run.");
    }
    // Output is bounded by m_rowLength, not by the buffer size.
    if (units * unit > m_rowLength - filled) ReportDamagedRow();
    uint8_t* out = m_row.data() + filled;
    if (literal) {
      std::memcpy(out, in + used, static_cast<size_t>(inBytes));
    } else {
      for (int32_t i = 0; i < units; ++i) std::memcpy(out + i * unit, in + used, unit);
    }
    used += inBytes;
    filled += units * unit;
  }
}

void PictRowReader::SkipRow(CDataSource& source, int32_t rowLength) {
  if (rowLength < kShortestCodedRow) {
    source.TakeBytes(rowLength);
  } else {
    source.TakeBytes(ReadByteCount(source, rowLength));
  }
}

}  // namespace fw
