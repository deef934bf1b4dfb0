#include "decoders/pgm_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/pick_target_depth.h"
#include "core/report.h"
#include "core/text_exception.h"
#include "core/trace.h"

namespace {

constexpr int kTableEntries = 256;
constexpr int32_t kLargestMaximum = 65535;
constexpr int kEnd = -1;  // the input ended where a character was expected

inline bool IsSeparator(int c) {
  return c == ' ' || c == '\r' || c == '\n';
}

inline bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// The header's numbers, read one character at a time with one character of look-ahead: the
// character that ended the previous number, which has already been taken from the source.
class HeaderNumbers {
 public:
  explicit HeaderNumbers(CDataSource& source) : m_source(source) {}

  int32_t Next() {
    int c = m_lookAhead;
    m_lookAhead = kEnd;
    if (c == kEnd) c = Take();
    for (;;) {
      if (IsSeparator(c)) {
        c = Take();
      } else if (c == '#') {  // a comment runs to the end of its line
        do {
          c = Take();
        } while (c != '\n' && c != '\r');
      } else {
        break;
      }
    }
    if (!IsDigit(c)) ReportFailure(ERR_DAMAGED_FORMAT, "PGM decoder: Header number expected.");
    int64_t value = 0;
    while (IsDigit(c)) {
      value = 10 * value + (c - '0');
      if (value > std::numeric_limits<int32_t>::max()) {
        ReportFailure(ERR_DAMAGED_FORMAT, "PGM decoder: Header number too large.");
      }
      // A number may end the input; only a missing number is a short file.
      c = m_source.Remaining() > 0 ? Take() : kEnd;
    }
    m_lookAhead = c;
    return static_cast<int32_t>(value);
  }

 private:
  int Take() { return *m_source.TakeBytes(1); }

  CDataSource& m_source;
  int m_lookAhead = kEnd;
};

// Text samples, parsed in place within what remains of the input; the bytes of a row are taken
// from the source once the row is complete.
class TextSamples {
 public:
  explicit TextSamples(CDataSource& source) : m_source(source) { Restart(); }

  uint32_t Next() {
    while (Peek() >= 0 && IsSeparator(Peek())) ++m_used;
    if (Peek() < 0) m_source.FailPastEnd(int64_t{m_used} + 1);
    if (!IsDigit(Peek())) ReportFailure(ERR_DAMAGED_FORMAT, "PGM decoder: Sample value expected.");
    uint32_t value = 0;
    for (int c = Peek(); c >= 0 && IsDigit(c); c = Peek()) {
      // Anything this large is above every maximum and comes out white; stop before overflow.
      value = std::min<uint32_t>(10 * value + uint32_t(c - '0'), 1u << 24);
      ++m_used;
    }
    return value;
  }

  void EndRow() {
    m_source.TakeBytes(m_used);
    Restart();
  }

 private:
  int Peek() const { return m_used < m_available ? m_in[m_used] : kEnd; }
  void Restart() {
    m_in = m_source.CurrentPointer();
    m_available = m_source.Remaining();
    m_used = 0;
  }

  CDataSource& m_source;
  const uint8_t* m_in = nullptr;
  int32_t m_available = 0;
  int32_t m_used = 0;
};

// Samples above the maximum (the file is wrong about its own range) come out white rather than
// wrapping round to dark levels.
inline uint8_t Scale(uint32_t sample, int32_t maximum) {
  return static_cast<uint8_t>(std::min<uint32_t>(sample * 255 / uint32_t(maximum), 255));
}

inline void Put(uint8_t* row, int32_t x, uint8_t grey, int depth, const uint8_t* table) {
  if (depth == 8) {
    row[x] = grey;
  } else {
    std::memcpy(row + 4 * size_t(x), table + 4 * size_t(grey), 4);
  }
}

}  // namespace

CPGMDecoder::Header CPGMDecoder::ReadHeader(CDataSource& source) {
  Trace(2, "Decoding PGM.\n");
  const uint8_t* magic = source.TakeBytes(2);
  if (magic[0] != 'P' || (magic[1] != '2' && magic[1] != '5')) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "PGM decoder: Is not the correct identifier P5 or P2.");
  }
  Header header;
  header.binary = magic[1] == '5';
  HeaderNumbers numbers(source);
  header.width = numbers.Next();
  header.height = numbers.Next();
  header.maximum = numbers.Next();
  if (header.maximum < 1) header.maximum = 255;
  if (header.maximum > kLargestMaximum) {
    ReportFailure(ERR_DAMAGED_FORMAT, "PGM decoder: Maximum value above 65535.");
  }
  return header;
}

void CPGMDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                             CDataSource& source) {
  const Header header = ReadHeader(source);
  const int depth = PickTargetDepth(8, bpp) == 8 ? 8 : 32;
  bpp = depth;
  bitmap.Create(header.width, header.height, depth, false);

  if (!auxiliary.Allocate(4 * kTableEntries)) ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  uint8_t* table = auxiliary.data();
  for (int i = 0; i < kTableEntries; ++i) {
    const auto level = static_cast<uint8_t>(i);
    const uint8_t entry[4] = {level, level, level, 255};
    std::memcpy(table + 4 * i, entry, 4);
  }
  if (depth == 8) bitmap.SetPalette(table);

  const int32_t width = header.width;
  const int32_t maximum = header.maximum;
  fw::BitmapLock lock(bitmap, false, true);
  if (!header.binary) {
    TextSamples samples(source);
    for (int32_t y = 0; y < header.height; ++y) {
      uint8_t* row = bitmap.Row(y);
      for (int32_t x = 0; x < width; ++x) Put(row, x, Scale(samples.Next(), maximum), depth, table);
      samples.EndRow();
    }
    return;
  }
  if (maximum <= 255) {
    uint8_t grey[256];
    for (uint32_t s = 0; s < 256; ++s) grey[s] = Scale(s, maximum);
    for (int32_t y = 0; y < header.height; ++y) {
      const uint8_t* in = source.TakeBytes(width);
      uint8_t* row = bitmap.Row(y);
      for (int32_t x = 0; x < width; ++x) Put(row, x, grey[in[x]], depth, table);
    }
    return;
  }
  // 16-bit big-endian samples.
  const int64_t rowBytes = 2 * int64_t{width};
  for (int32_t y = 0; y < header.height; ++y) {
    if (rowBytes > source.Remaining()) source.FailPastEnd(rowBytes);
    const uint8_t* in = source.TakeBytes(static_cast<int32_t>(rowBytes));
    uint8_t* row = bitmap.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t sample = fw::GetBE16(in + 2 * size_t(x));
      Put(row, x, Scale(sample, maximum), depth, table);
    }
  }
}
