#pragma once

// Helpers of the PICT tests: running the decoder's own step, and writing pictures byte by byte.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/heap_block.h"
#include "decoders/mem_source.h"
#include "decoders/pict_decoder.h"

namespace fwtest {

// Runs DecodeBody directly, so that a failure shows its own code and text instead of the
// framework's "Decoder error.". Returns the depth the decoder chose.
class PictBodyDecoder : public CPICTDecoder {
 public:
  explicit PictBodyDecoder(CJPEGDecoder* jpeg = nullptr) : CPICTDecoder(jpeg) {}

  int Decode(const std::vector<uint8_t>& file, CImageBitmap& bitmap, int bpp) {
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    fw::HeapBlock auxiliary;
    DecodeBody(bitmap, auxiliary, bpp, source);
    return bpp;
  }
};

// A picture file: the 512-byte leader, the size word, the frame, the version opcode and, for
// version 2, the header opcode. Opcodes and data are appended in stream order.
class PictWriter {
 public:
  PictWriter(int version, int16_t width, int16_t height) : m_version(version) {
    m_bytes.assign(512, 0);
    U16(0);
    Rect(0, 0, height, width);
    if (version == 1) {
      Bytes({0x11, 0x01});
    } else {
      Bytes({0x00, 0x11, 0x02, 0xFF});
      Opcode(0x0C00);
      Bytes(std::vector<uint8_t>(24, 0));
    }
  }

  // Version 2 opcodes start at even offsets: a pad byte goes first when needed.
  PictWriter& Opcode(uint16_t opcode) {
    if (m_version == 1) return U8(static_cast<uint8_t>(opcode));
    if (m_bytes.size() % 2 != 0) U8(0);
    return U16(opcode);
  }
  PictWriter& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  PictWriter& U16(uint16_t v) {
    m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    return U8(static_cast<uint8_t>(v));
  }
  PictWriter& U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    return U16(static_cast<uint16_t>(v));
  }
  PictWriter& Rect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    for (const int16_t v : {top, left, bottom, right}) U16(static_cast<uint16_t>(v));
    return *this;
  }
  PictWriter& Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PictWriter& Bytes(std::initializer_list<uint8_t> bytes) {
    return Bytes(std::vector<uint8_t>(bytes));
  }

  // The pixmap header after the bounds: only pixel size and component count matter.
  PictWriter& PixMapHeader(uint16_t pixelSize, uint16_t components) {
    U16(0).U16(pixelSize == 32 ? 4 : 0).U32(0).U32(0x00480000).U32(0x00480000);
    U16(pixelSize > 8 ? 16 : 0).U16(pixelSize).U16(components).U16(pixelSize > 8 ? 8 : pixelSize);
    return U32(0).U32(0).U32(0);
  }

  // A colour table of red, green, blue triples; device tables list entries in order, other
  // tables give each entry's value (here: the given values).
  PictWriter& ColourTable(bool device, const std::vector<uint16_t>& values,
                          const std::vector<std::vector<uint16_t>>& rgb) {
    U32(0).U16(device ? 0x8000 : 0).U16(static_cast<uint16_t>(rgb.size() - 1));
    for (size_t i = 0; i < rgb.size(); ++i) {
      U16(device ? 0 : values[i]).U16(rgb[i][0]).U16(rgb[i][1]).U16(rgb[i][2]);
    }
    return *this;
  }

  // Source and destination rectangles and the transfer mode of a raster.
  PictWriter& Placement(int16_t width, int16_t height) {
    Rect(0, 0, height, width).Rect(0, 0, height, width);
    return U16(0);
  }

  // One row as a single PackBits literal run behind its byte count (rows of 8 to 128 bytes).
  PictWriter& LiteralRow(const std::vector<uint8_t>& row) {
    U8(static_cast<uint8_t>(row.size() + 1)).U8(static_cast<uint8_t>(row.size() - 1));
    return Bytes(row);
  }

  PictWriter& End() { return Opcode(m_version == 1 ? 0xFF : 0x00FF); }

  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  int m_version;
  std::vector<uint8_t> m_bytes;
};

}  // namespace fwtest
