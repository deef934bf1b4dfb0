#pragma once

// Builds small metafiles record by record, for tests, straight from the record layouts.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fwtest {

class ByteWriter {
 public:
  std::vector<uint8_t> bytes;

  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
};

// COLORREF: red in the low byte.
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16;
}

// A bottom-up 24-bit device-independent bitmap: a 40-byte header then rows padded to 4 bytes.
// rows are given top row first as red-green-blue triples.
struct Dib {
  std::vector<uint8_t> header;
  std::vector<uint8_t> bits;
};

inline Dib MakeDib24(int32_t width, const std::vector<std::vector<uint32_t>>& rowsTopFirst) {
  Dib dib;
  ByteWriter h;
  const auto height = static_cast<int32_t>(rowsTopFirst.size());
  h.U32(40);
  h.I32(width);
  h.I32(height);
  h.U16(1);
  h.U16(24);
  for (int i = 0; i < 6; ++i) h.U32(0);
  dib.header = h.bytes;
  for (auto row = rowsTopFirst.rbegin(); row != rowsTopFirst.rend(); ++row) {
    size_t n = 0;
    for (uint32_t c : *row) {
      dib.bits.push_back(static_cast<uint8_t>(c >> 16));  // blue
      dib.bits.push_back(static_cast<uint8_t>(c >> 8));   // green
      dib.bits.push_back(static_cast<uint8_t>(c));        // red
      n += 3;
    }
    while (n % 4 != 0) dib.bits.push_back(0), ++n;
  }
  return dib;
}

// Enhanced metafile: a header record, then records, then the end-of-file record.
class EmfBuilder {
 public:
  // frame in 0.01 mm; device in pixels and millimetres.
  EmfBuilder(int32_t frameRight, int32_t frameBottom, int32_t deviceCx = 1000,
             int32_t deviceCy = 1000, int32_t mmCx = 100, int32_t mmCy = 100,
             uint16_t handles = 8) {
    ByteWriter w;
    w.U32(1);
    w.U32(88);
    for (int i = 0; i < 4; ++i) w.I32(0);  // bounds
    w.I32(0);
    w.I32(0);
    w.I32(frameRight);
    w.I32(frameBottom);
    w.U32(0x464D4520);
    w.U32(0x10000);
    w.U32(0);  // file size, patched by Finish
    w.U32(0);  // record count, patched by Finish
    w.U16(handles);
    w.U16(0);
    w.U32(0);
    w.U32(0);
    w.U32(0);  // palette entries, patched by Finish
    w.I32(deviceCx);
    w.I32(deviceCy);
    w.I32(mmCx);
    w.I32(mmCy);
    m_file = w.bytes;
    m_records = 1;
  }

  // A record: type, size, then the 32-bit values given.
  EmfBuilder& Record(uint32_t type, const std::vector<int32_t>& values) {
    ByteWriter w;
    for (int32_t v : values) w.I32(v);
    return Raw(type, w.bytes);
  }
  EmfBuilder& Raw(uint32_t type, const std::vector<uint8_t>& body) {
    ByteWriter w;
    w.U32(type);
    w.U32(static_cast<uint32_t>(8 + body.size()));
    w.Append(body);
    m_file.insert(m_file.end(), w.bytes.begin(), w.bytes.end());
    ++m_records;
    return *this;
  }

  // End-of-file record (with a palette of COLORREFs, if any) and the header's totals.
  std::vector<uint8_t> Finish(const std::vector<uint32_t>& palette = {}) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(palette.size()));
    w.U32(palette.empty() ? 0 : 16);
    for (uint32_t c : palette) w.U32(c);
    w.U32(static_cast<uint32_t>(20 + 4 * palette.size()));
    Raw(14, w.bytes);
    std::vector<uint8_t> file = m_file;
    Put32(file, 48, static_cast<uint32_t>(file.size()));
    Put32(file, 52, m_records);
    Put32(file, 68, static_cast<uint32_t>(palette.size()));
    return file;
  }

 private:
  static void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> m_file;
  uint32_t m_records = 0;
};

// Windows metafile with a placeable header: records of 16-bit words, parameters as given. The
// standard header carries the file size and the largest record, as other readers (libwmf)
// require.
class WmfBuilder {
 public:
  WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch,
             uint16_t objects = 8)
      : m_objects(objects) {
    ByteWriter w;
    w.U32(0x9AC6CDD7);
    w.U16(0);
    w.I16(left);
    w.I16(top);
    w.I16(right);
    w.I16(bottom);
    w.U16(unitsPerInch);
    w.U32(0);
    w.U16(0);  // checksum, not checked
    m_placeable = w.bytes;
  }

  WmfBuilder& Record(uint16_t function, const std::vector<int16_t>& words) {
    ByteWriter w;
    for (int16_t v : words) w.I16(v);
    return Raw(function, w.bytes);
  }
  WmfBuilder& Raw(uint16_t function, std::vector<uint8_t> body) {
    if (body.size() % 2 != 0) body.push_back(0);
    ByteWriter w;
    const auto words = static_cast<uint32_t>(3 + body.size() / 2);
    w.U32(words);
    w.U16(function);
    w.Append(body);
    m_records.insert(m_records.end(), w.bytes.begin(), w.bytes.end());
    m_largest = std::max(m_largest, words);
    return *this;
  }

  // Records by name; points and sizes x first, as the drawing calls take them (the records
  // themselves hold their parameters in reverse).
  WmfBuilder& MapMode(int16_t mode) { return Record(0x0103, {mode}); }
  WmfBuilder& WindowOrg(int16_t x, int16_t y) { return Record(0x020B, {y, x}); }
  WmfBuilder& WindowExt(int16_t x, int16_t y) { return Record(0x020C, {y, x}); }
  WmfBuilder& ViewportOrg(int16_t x, int16_t y) { return Record(0x020D, {y, x}); }
  WmfBuilder& ViewportExt(int16_t x, int16_t y) { return Record(0x020E, {y, x}); }
  WmfBuilder& OffsetWindowOrg(int16_t x, int16_t y) { return Record(0x020F, {y, x}); }
  WmfBuilder& OffsetViewportOrg(int16_t x, int16_t y) { return Record(0x0211, {y, x}); }
  WmfBuilder& ScaleWindowExt(int16_t xNum, int16_t xDenom, int16_t yNum, int16_t yDenom) {
    return Record(0x0410, {yDenom, yNum, xDenom, xNum});
  }
  WmfBuilder& ScaleViewportExt(int16_t xNum, int16_t xDenom, int16_t yNum, int16_t yDenom) {
    return Record(0x0412, {yDenom, yNum, xDenom, xNum});
  }
  WmfBuilder& Rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return Record(0x041B, {bottom, right, top, left});
  }
  // A pen (style 0 solid, 5 null) or solid brush, created into the next free slot.
  WmfBuilder& CreatePen(int16_t style, int16_t width, uint32_t colorref) {
    return Record(0x02FA, {style, width, 0, static_cast<int16_t>(colorref & 0xFFFF),
                           static_cast<int16_t>(colorref >> 16)});
  }
  WmfBuilder& CreateSolidBrush(uint32_t colorref) {
    return Record(0x02FC, {0, static_cast<int16_t>(colorref & 0xFFFF),
                           static_cast<int16_t>(colorref >> 16), 0});
  }
  WmfBuilder& SelectObject(int16_t slot) { return Record(0x012D, {slot}); }
  WmfBuilder& DeleteObject(int16_t slot) { return Record(0x01F0, {slot}); }

  std::vector<uint8_t> Finish() {
    Record(0x0000, {});
    ByteWriter w;
    w.U16(1);
    w.U16(9);
    w.U16(0x0300);
    w.U32(static_cast<uint32_t>((18 + m_records.size()) / 2));
    w.U16(m_objects);
    w.U32(m_largest);
    w.U16(0);
    std::vector<uint8_t> file = m_placeable;
    file.insert(file.end(), w.bytes.begin(), w.bytes.end());
    file.insert(file.end(), m_records.begin(), m_records.end());
    return file;
  }

 private:
  std::vector<uint8_t> m_placeable;
  std::vector<uint8_t> m_records;
  uint16_t m_objects;
  uint32_t m_largest = 0;
};

}  // namespace fwtest
