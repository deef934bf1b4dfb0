#include "decoders/pict_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/pick_target_depth.h"
#include "core/report.h"
#include "core/trace.h"
#include "decoders/pict_opcode_table.h"
#include "decoders/pict_row_reader.h"

namespace {

// Behind the leader: the picture size (16 bits) and the frame.
constexpr int32_t kLeaderBytes = 512;
constexpr int32_t kPictureSizeBytes = 2;
constexpr int32_t kRectBytes = 8;
constexpr int32_t kModeBytes = 2;
constexpr int32_t kHeaderOpcodeBytes = 24;
constexpr int kTableEntries = 256;
constexpr int kMaxComponents = 4;

constexpr uint16_t kVersionOpcode = 0x11;
constexpr uint16_t kHeaderOpcode = 0x0C00;
constexpr uint16_t kJpegOpcode = 0x8200;
constexpr uint16_t kPixMapFlag = 0x8000;

struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  int32_t Width() const { return int32_t{right} - left; }
  int32_t Height() const { return int32_t{bottom} - top; }
};

Rect ReadRect(CDataSource& source) {
  Rect rect;
  rect.top = static_cast<int16_t>(source.TakeBE16());
  rect.left = static_cast<int16_t>(source.TakeBE16());
  rect.bottom = static_cast<int16_t>(source.TakeBE16());
  rect.right = static_cast<int16_t>(source.TakeBE16());
  return rect;
}

void TraceRect(const char* label, const Rect& rect) {
  Trace(2, "%s (%d,%d) (%d,%d).\n", label, rect.top, rect.left, rect.bottom, rect.right);
}

struct PixMapHeader {
  uint16_t version = 0;
  uint16_t packType = 0;
  uint32_t packSize = 0;
  uint32_t hRes = 0;
  uint32_t vRes = 0;
  uint16_t pixelType = 0;
  uint16_t pixelSize = 0;
  uint16_t cmpCount = 0;
  uint16_t cmpSize = 0;
  uint32_t planeBytes = 0;
  uint32_t table = 0;
  uint32_t reserved = 0;
};

PixMapHeader ReadPixMapHeader(CDataSource& source) {
  PixMapHeader header;
  header.version = source.TakeBE16();
  header.packType = source.TakeBE16();
  header.packSize = source.TakeBE32();
  header.hRes = source.TakeBE32();
  header.vRes = source.TakeBE32();
  header.pixelType = source.TakeBE16();
  header.pixelSize = source.TakeBE16();
  header.cmpCount = source.TakeBE16();
  header.cmpSize = source.TakeBE16();
  header.planeBytes = source.TakeBE32();
  header.table = source.TakeBE32();
  header.reserved = source.TakeBE32();
  return header;
}

void TracePixMap(const Rect& bounds, const PixMapHeader& header) {
  Trace(2, "PixMap header info:\n");
  TraceRect("  Bounds:", bounds);
  Trace(2, "  version: 0x%x\n", header.version);
  Trace(2, "  packType: %d\n", header.packType);
  Trace(2, "  packSize: %ld\n", static_cast<long>(header.packSize));
  Trace(2, "  pixelSize: %d\n", header.pixelSize);
  Trace(2, "  cmpCount: %d\n", header.cmpCount);
  Trace(2, "  cmpSize: %d.\n", header.cmpSize);
  Trace(2, "  planeBytes: %ld.\n", static_cast<long>(header.planeBytes));
}

// Polygons and regions start with their own size, which counts the size word itself.
void SkipSizedData(CDataSource& source) {
  const uint16_t size = source.TakeBE16();
  if (size < 2) ReportFailure(ERR_DAMAGED_FORMAT, "PICT polygon or region size is too small.");
  source.SkipBytes(size - 2);
}

void SkipRegion(CDataSource& source) {
  Trace(3, "Skipping polygon or region.\n");
  SkipSizedData(source);
}

// The text opcodes carry their position change and a counted string.
void SkipText(CDataSource& source, uint16_t opcode) {
  const int32_t position = opcode == 0x28 ? 4 : opcode == 0x2B ? 2 : 1;
  source.TakeBytes(position);
  source.TakeBytes(source.TakeU8());
}

// Fills a 256-entry table of blue, green, red, 255 from a colour table in the stream. A device
// table lists its entries in order; any other table gives each entry's index as its value.
// Entries the table does not define stay opaque black.
void ReadColourTable(CDataSource& source, uint8_t* table) {
  Trace(3, "Getting color table info.\n");
  source.TakeBytes(4);  // seed
  const uint16_t flags = source.TakeBE16();
  const int32_t count = int32_t{source.TakeBE16()} + 1;
  Trace(2, "Palette Size:  %d\n", count);
  if (count > kTableEntries) {
    ReportFailure(ERR_DAMAGED_FORMAT, "PICT colour table has more than 256 entries.");
  }
  Trace(3, "Reading Palette.\n");
  for (int i = 0; i < kTableEntries; ++i) {
    uint8_t* entry = table + 4 * i;
    entry[0] = entry[1] = entry[2] = 0;
    entry[3] = 255;
  }
  const bool device = flags & 0x8000;
  const uint8_t* in = source.TakeBytes(8 * count);
  for (int32_t i = 0; i < count; ++i, in += 8) {
    const int32_t index = device ? i : fw::GetBE16(in);
    if (index >= count) {
      ReportFailure(ERR_UNKNOWN_FORMAT, "pixel value greater than colour table size.");
    }
    uint8_t* entry = table + 4 * index;
    entry[0] = in[6];  // the high bytes of blue, green and red
    entry[1] = in[4];
    entry[2] = in[2];
    entry[3] = 255;
  }
}

// A pixel pattern: type 1 holds a small pixmap with its colour table and rows, type 2 a dither
// colour.
void SkipPixelPattern(CDataSource& source) {
  const uint16_t type = source.TakeBE16();
  if (type == 1) {
    source.TakeBytes(8);
    const int32_t rowLength = source.TakeBE16() & ~kPixMapFlag;
    const Rect bounds = ReadRect(source);
    ReadPixMapHeader(source);
    uint8_t table[4 * kTableEntries];
    ReadColourTable(source, table);
    const int32_t rows = bounds.Height();
    if (rows < 0) ReportFailure(ERR_DAMAGED_FORMAT, "PICT pattern has negative bounds.");
    if (rowLength < 8) {
      // Unpacked rows: one skip, so that empty rows cost nothing per row.
      source.SkipBytes(int64_t{rowLength} * rows);
    } else {
      for (int32_t y = 0; y < rows; ++y) fw::PictRowReader::SkipRow(source, rowLength);
    }
  } else if (type == 2) {
    source.TakeBytes(8);
    source.TakeBytes(5);
  } else {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Unknown pattern type in pixPat.");
  }
}

// ---- pixel expansion ----

// Pixels of 1, 2, 4 or 8 bits, most significant bits first, as indices (depth 8) or as colours
// of the table (depth 32).
void ExpandIndexed(const uint8_t* in, int pixelSize, int32_t width, const uint8_t* table, int depth,
                   uint8_t* out) {
  const int perByte = 8 / pixelSize;
  const unsigned mask = (1u << pixelSize) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const int shift = 8 - pixelSize * (x % perByte + 1);
    const unsigned index = (in[x / perByte] >> shift) & mask;
    if (depth == 8) {
      out[x] = static_cast<uint8_t>(index);
    } else {
      std::memcpy(out + 4 * static_cast<size_t>(x), table + 4 * index, 4);
    }
  }
}

// 16-bit pixels: a spare bit, then five bits each of red, green and blue.
void Expand16(const uint8_t* in, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, in += 2, out += 4) {
    const unsigned a = in[0];
    const unsigned b = in[1];
    out[0] = static_cast<uint8_t>((b & 0x1F) << 3);
    out[1] = static_cast<uint8_t>((((a & 3) << 3) | (b >> 5)) << 3);
    out[2] = static_cast<uint8_t>(((a >> 2) & 0x1F) << 3);
    out[3] = 255;
  }
}

// 32-bit direct rows hold each component as a plane of width bytes: red, green, blue, after an
// alpha plane when there are four components.
void ExpandPlanar(const uint8_t* in, int32_t width, int components, uint8_t* out) {
  const uint8_t* alpha = components == 4 ? in : nullptr;
  const uint8_t* red = in + static_cast<size_t>(width) * (components - 3);
  const uint8_t* green = red + width;
  const uint8_t* blue = green + width;
  for (int32_t x = 0; x < width; ++x, out += 4) {
    out[0] = blue[x];
    out[1] = green[x];
    out[2] = red[x];
    out[3] = alpha != nullptr ? alpha[x] : 255;
  }
}

// ---- the picture ----

// What the rows of a raster hold and how they become bitmap rows.
struct RasterLayout {
  int32_t width = 0;
  int32_t height = 0;
  int pixelSize = 1;
  int components = 1;  // of 32-bit direct pixels
  int depth = 8;       // of the bitmap
  int32_t rowLength = 0;
  const uint8_t* table = nullptr;
};

class PictPicture {
 public:
  PictPicture(CDataSource& source, CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
              CJPEGDecoder* jpeg)
      : m_source(source), m_bitmap(bitmap), m_auxiliary(auxiliary), m_bpp(bpp), m_jpeg(jpeg) {}

  void Decode();

 private:
  void ReadVersion();
  uint16_t NextOpcode();
  // Each returns true when the picture is finished.
  bool HandleOpcode(uint16_t opcode);
  bool HandleTableOpcode(uint16_t opcode);
  void SkipByTable(uint16_t opcode);
  void DecodeBitmap(uint16_t rowBytes, bool region);
  void DecodePixMap(uint16_t rowBytes, bool region);
  void DecodeDirectBits(bool region);
  void DecodeEmbeddedJpeg();

  uint8_t* AllocateTable();
  void CheckBounds(const Rect& bounds);
  void CreatePixMapBitmap(RasterLayout& layout, const PixMapHeader& header, uint16_t rowBytes);
  void CreateBitmap(const RasterLayout& layout, bool alpha);
  void ReadRows(const RasterLayout& layout);

  CDataSource& m_source;
  CImageBitmap& m_bitmap;
  fw::HeapBlock& m_auxiliary;
  int& m_bpp;
  CJPEGDecoder* m_jpeg;
  int m_version = 0;
};

void PictPicture::Decode() {
  Trace(2, "Decoding mac pict.\n");
  m_source.TakeBytes(kLeaderBytes + kPictureSizeBytes + kRectBytes);
  ReadVersion();
  while (!HandleOpcode(NextOpcode())) {
  }
}

void PictPicture::ReadVersion() {
  uint8_t byte = 0;
  while ((byte = m_source.TakeU8()) == 0) {
  }
  if (byte != kVersionOpcode) {
    ReportFailure(ERR_DAMAGED_FORMAT, "Error decoding pict: Version number missing.");
  }
  const uint8_t version = m_source.TakeU8();
  if (version == 1) {
    m_version = 1;
  } else if (version == 2 && m_source.TakeU8() == 0xFF) {
    m_version = 2;
  } else {
    ReportFailure(ERR_DAMAGED_FORMAT, "Illegal version number.");
  }
  Trace(2, "PICT version %d found.\n", m_version);
}

// Version 1 opcodes are single bytes; version 2 opcodes are words at even offsets, so the byte
// after data of odd length is padding.
uint16_t PictPicture::NextOpcode() {
  if (m_version == 1) return m_source.TakeU8();
  if (m_source.Consumed() & 1) m_source.TakeBytes(1);
  return m_source.TakeBE16();
}

bool PictPicture::HandleOpcode(uint16_t opcode) {
  if (opcode == 0x00FF || opcode == 0xFFFF) {
    Trace(3, "Opcode: End of pict.\n");
    ReportFailure(ERR_UNSUPPORTED_FORMAT, "PICT contained only vector data!\n");
  }
  if (opcode <= fw::kPictLastTableOpcode) return HandleTableOpcode(opcode);
  if (opcode == kHeaderOpcode) {
    Trace(3, "Opcode: Header.\n");
    m_source.TakeBytes(kHeaderOpcodeBytes);
    return false;
  }
  if (opcode == kJpegOpcode) {
    Trace(3, "Opcode: JPEG.\n");
    DecodeEmbeddedJpeg();
    return true;
  }
  Trace(3, "Opcode: reserved 0x%x.\n", opcode);
  // Reserved opcodes: their number tells how their data is sized.
  if (opcode <= 0xAF) {
    m_source.SkipBytes(m_source.TakeBE16());
  } else if (opcode <= 0xCF || (opcode >= 0x8000 && opcode <= 0x80FF)) {
    // no data
  } else if (opcode <= 0xFE || opcode >= 0x1FA4) {
    m_source.SkipBytes(m_source.TakeBE32());
  } else {
    m_source.SkipBytes((opcode >> 7) & 0xFF);
  }
  return false;
}

bool PictPicture::HandleTableOpcode(uint16_t opcode) {
  const fw::PictOpcode& row = fw::PictOpcodeRow(opcode);
  if (std::strcmp(row.name, "reserved") == 0) {
    Trace(3, "Opcode: reserved=0x%x\n", opcode);
  } else {
    Trace(3, "Opcode: %s\n", row.name);
  }
  switch (opcode) {
    case 0x01: {
      const uint16_t size = m_source.TakeBE16();
      if (size < 2) ReportFailure(ERR_DAMAGED_FORMAT, "PICT clip region size is too small.");
      m_source.SkipBytes(size == 10 ? kRectBytes : size - 2);
      return false;
    }
    case 0x12:
    case 0x13:
    case 0x14:
      SkipPixelPattern(m_source);
      return false;
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
      SkipText(m_source, opcode);
      return false;
    case 0x90:
    case 0x91:
    case 0x98:
    case 0x99: {
      const bool region = opcode == 0x91 || opcode == 0x99;
      // Only pixmaps set the top bit of their row bytes.
      const uint16_t rowBytes = m_source.TakeBE16();
      if (rowBytes & kPixMapFlag) {
        DecodePixMap(rowBytes, region);
      } else {
        DecodeBitmap(rowBytes, region);
      }
      return true;
    }
    case 0x9A:
    case 0x9B:
      DecodeDirectBits(opcode == 0x9B);
      return true;
    case 0xA1:
      m_source.TakeBytes(2);  // kind
      m_source.SkipBytes(m_source.TakeBE16());
      return false;
    default:
      if ((opcode >= 0x70 && opcode <= 0x77) || (opcode >= 0x80 && opcode <= 0x87)) {
        SkipRegion(m_source);
      } else {
        SkipByTable(opcode);
      }
      return false;
  }
}

void PictPicture::SkipByTable(uint16_t opcode) {
  const int length = fw::PictOpcodeRow(opcode).length;
  m_source.SkipBytes(length == fw::kPictLengthWord ? m_source.TakeBE16() : length);
}

uint8_t* PictPicture::AllocateTable() {
  if (!m_auxiliary.Allocate(4 * kTableEntries)) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory allocationg color table.");
  }
  return m_auxiliary.data();
}

void PictPicture::CheckBounds(const Rect& bounds) {
  if (bounds.Width() <= 0 || bounds.Height() <= 0) {
    ReportFailure(ERR_DAMAGED_FORMAT, "PICT raster has empty bounds.");
  }
}

// Stored row length: row bytes without the pixmap flag, or, when that is 0, the length the
// pixels need.
int32_t RowLength(uint16_t rowBytes, int pixelSize, int32_t width) {
  const int32_t stored = rowBytes & ~kPixMapFlag;
  if (stored != 0) return stored;
  return pixelSize == 16 ? 2 * width : pixelSize == 32 ? 4 * width : width;
}

void PictPicture::DecodeBitmap(uint16_t rowBytes, bool region) {
  Trace(2, "Reading version 1 bitmap.\n");
  const Rect bounds = ReadRect(m_source);
  TraceRect("  Bounds", bounds);
  CheckBounds(bounds);
  m_source.TakeBytes(2 * kRectBytes);

  RasterLayout layout;
  layout.width = bounds.Width();
  layout.height = bounds.Height();
  layout.pixelSize = 1;
  layout.depth = PickTargetDepth(1, m_bpp) == 32 ? 32 : 8;
  layout.rowLength = RowLength(rowBytes, 1, layout.width);
  CreateBitmap(layout, false);
  m_source.TakeBytes(kModeBytes);
  if (region) SkipRegion(m_source);

  // Clear bits are white, set bits black.
  uint8_t* table = AllocateTable();
  const uint8_t whiteBlack[8] = {255, 255, 255, 255, 0, 0, 0, 255};
  std::memcpy(table, whiteBlack, sizeof whiteBlack);
  for (int i = 2; i < kTableEntries; ++i) table[4 * i + 3] = 255;
  layout.table = table;
  if (layout.depth == 8) m_bitmap.SetPalette(table);
  ReadRows(layout);
}

void PictPicture::CreatePixMapBitmap(RasterLayout& layout, const PixMapHeader& header,
                                     uint16_t rowBytes) {
  const int size = header.pixelSize;
  if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16 && size != 32) {
    ReportFailureF(ERR_UNKNOWN_FORMAT, "Illegal bpp value in unpackbits: %d\n", size);
  }
  layout.pixelSize = size;
  layout.depth = PickTargetDepth(size, m_bpp) == 32 ? 32 : 8;
  // Colours of 16 and 32-bit pixels have no index to keep.
  if (layout.depth == 8 && size > 8) {
    ReportFailure(ERR_UNKNOWN_FORMAT, "Bad bits per pixel in expandBuf8.");
  }
  if (size == 32) {
    if (header.cmpCount != 3 && header.cmpCount != kMaxComponents) {
      ReportFailure(ERR_UNKNOWN_FORMAT, "PICT direct pixels need 3 or 4 components.");
    }
    layout.components = header.cmpCount;
  }
  layout.rowLength = RowLength(rowBytes, size, layout.width);
  CreateBitmap(layout, layout.depth == 32 && header.cmpCount == kMaxComponents);
}

// Every stored row takes at least its byte count (or its bytes, when stored unpacked), so an
// input too short for the rows fails here, before the bitmap's memory is taken.
void PictPicture::CreateBitmap(const RasterLayout& layout, bool alpha) {
  const int32_t leastPerRow = layout.rowLength < 8     ? layout.rowLength
                              : layout.rowLength > 250 ? 2
                                                       : 1;
  const int64_t least = int64_t{leastPerRow} * layout.height;
  if (least > m_source.Remaining()) m_source.FailPastEnd(least);
  m_bitmap.Create(layout.width, layout.height, layout.depth, alpha);
  m_bpp = layout.depth;
}

void PictPicture::DecodePixMap(uint16_t rowBytes, bool region) {
  const Rect bounds = ReadRect(m_source);
  const PixMapHeader header = ReadPixMapHeader(m_source);
  TracePixMap(bounds, header);
  CheckBounds(bounds);

  RasterLayout layout;
  layout.width = bounds.Width();
  layout.height = bounds.Height();
  CreatePixMapBitmap(layout, header, rowBytes);
  if (layout.pixelSize <= 8) {
    uint8_t* table = AllocateTable();
    ReadColourTable(m_source, table);
    layout.table = table;
    if (layout.depth == 8) m_bitmap.SetPalette(table);
  }
  m_source.TakeBytes(2 * kRectBytes + kModeBytes);
  if (region) SkipRegion(m_source);
  ReadRows(layout);
}

// Direct pixels carry no colour table; their row length follows from the width.
void PictPicture::DecodeDirectBits(bool region) {
  m_source.TakeBytes(6);  // base address and row bytes
  const Rect bounds = ReadRect(m_source);
  const PixMapHeader header = ReadPixMapHeader(m_source);
  TracePixMap(bounds, header);
  CheckBounds(bounds);
  m_source.TakeBytes(2 * kRectBytes + kModeBytes);
  if (region) SkipRegion(m_source);

  RasterLayout layout;
  layout.width = bounds.Width();
  layout.height = bounds.Height();
  CreatePixMapBitmap(layout, header, 0);
  if (layout.pixelSize <= 8) {
    // Indexed pixels without a table: every index shows as opaque black.
    uint8_t* table = AllocateTable();
    for (int i = 0; i < kTableEntries; ++i) table[4 * i + 3] = 255;
    layout.table = table;
    if (layout.depth == 8) m_bitmap.SetPalette(table);
  }
  ReadRows(layout);
}

// Bytes of one stored row that the bitmap's width needs.
int32_t NeededBytes(const RasterLayout& layout) {
  switch (layout.pixelSize) {
    case 16:
      return 2 * layout.width;
    case 32:
      return layout.components * layout.width;
    default:
      return static_cast<int32_t>(CImageBitmap::PixelBytes(layout.width, layout.pixelSize));
  }
}

void PictPicture::ReadRows(const RasterLayout& layout) {
  fw::PictRowReader reader(layout.rowLength, layout.pixelSize == 16 ? 2 : 1, NeededBytes(layout));
  fw::BitmapLock lock(m_bitmap, false, true);
  for (int32_t y = 0; y < layout.height; ++y) {
    const uint8_t* in = reader.ReadRow(m_source);
    uint8_t* out = m_bitmap.Row(y);
    switch (layout.pixelSize) {
      case 16:
        Expand16(in, layout.width, out);
        break;
      case 32:
        ExpandPlanar(in, layout.width, layout.components, out);
        break;
      default:
        ExpandIndexed(in, layout.pixelSize, layout.width, layout.table, layout.depth, out);
    }
  }
}

// QuickTime-compressed pictures: the JPEG stream starts somewhere inside the opcode's data,
// behind the image description.
void PictPicture::DecodeEmbeddedJpeg() {
  const uint32_t length = m_source.TakeBE32();
  for (uint32_t i = 0; i < length && m_source.Remaining() >= 3; ++i) {
    const uint8_t* in = m_source.PeekBytes(3);
    if (in[0] == 0xFF && in[1] == 0xD8 && in[2] == 0xFF) {
      if (m_jpeg == nullptr) {
        ReportFailure(ERR_UNSUPPORTED_FORMAT, "Library not compiled for PICT/JPEG.");
      }
      // The JPEG decoder picks its own depth: grey pictures stay at 8 bits.
      m_jpeg->DecodeSource(m_source, m_bitmap, 0);
      m_bpp = m_bitmap.BitsPerPixel();
      return;
    }
    m_source.TakeBytes(1);
  }
  ReportFailure(ERR_UNSUPPORTED_FORMAT, "PICT file contains unrecognized quicktime data.\n");
}

}  // namespace

void CPICTDecoder::MeasureFrame(CDataSource& source, int32_t& width, int32_t& height) {
  source.TakeBytes(kLeaderBytes + kPictureSizeBytes);
  // A frame whose bottom or right edge lies before its top or left edge encloses nothing.
  const Rect frame = ReadRect(source);
  width = std::max(frame.Width(), 0);
  height = std::max(frame.Height(), 0);
}

void CPICTDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                              CDataSource& source) {
  PictPicture(source, bitmap, auxiliary, bpp, m_jpeg).Decode();
}
