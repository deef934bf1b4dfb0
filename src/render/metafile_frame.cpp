/*
 * Reads the size and setup a metafile states ahead of its drawing, for a WMF with or without the
 * placeable header or for an EMF, into a MetafileFrame. ReadMetafileFrame resets the frame and
 * dispatches by kind inside a handler for MetafileRecordError, so any read past the data turns
 * into a false result. A WMF takes its pixel size from the placeable bounds and units per inch, or
 * else from its first window-extent record. An EMF scales its frame by the reference device and
 * takes its palette from the end-of-file record. Sizes that come out zero or negative get the
 * default canvas.
 */
#include "render/metafile_frame.h"

#include <algorithm>
#include <limits>

#include "render/metafile_bytes.h"

namespace fw {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint16_t kWmfSetWindowExt = 0x020C;
constexpr uint32_t kEmfHeader = 1;
constexpr uint32_t kEmfEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderMinimum = 88;
// Header and palette scans look at no more records than this, so that a file of millions of
// tiny records cannot make measuring slow.
constexpr size_t kScanLimit = 1 << 20;

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

MetafileRect ReadRect32(const MetafileBytes& bytes, size_t offset) {
  return {bytes.I32(offset), bytes.I32(offset + 4), bytes.I32(offset + 8), bytes.I32(offset + 12)};
}

// length * device pixels / (millimetres * 100), in the integer arithmetic of the size rule; a
// reference device without a size gives 0 (and so the default canvas).
int32_t FrameToPixels(int32_t length, int32_t devicePixels, int32_t millimetres) {
  // Widened first, since millimetres * 100 can overflow int32: a device of 1024 pixels and 320
  // millimetres turns a frame length of 32000 into 32000 * 1024 / 32000 = 1024.
  const int64_t divisor = int64_t{millimetres} * 100;
  if (divisor == 0) return 0;
  return ClampToInt32(int64_t{length} * devicePixels / divisor);
}

void ApplyDefaultSize(MetafileFrame& out) {
  if (out.width <= 0) out.width = kDefaultMetafileWidth;
  if (out.height <= 0) out.height = kDefaultMetafileHeight;
}

// The first window extent a plain WMF sets, which is the size its drawing was made for.
void FindWindowExtent(const MetafileBytes& records, MetafileFrame& out) {
  size_t offset = kWmfHeaderSize;
  for (size_t n = 0; n < kScanLimit && records.Has(offset, 6); ++n) {
    // A record stores its size in 16-bit words, so the byte length is twice the stored count.
    const uint64_t bytes = uint64_t{records.U32(offset)} * 2;
    const uint16_t function = records.U16(offset + 4);
    // A record shorter than its 6-byte prefix, one running past the data, or a function of 0 ends
    // the scan and leaves the size unset.
    if (bytes < 6 || !records.Has(offset, bytes) || function == 0) return;
    if (function == kWmfSetWindowExt && bytes >= 10) {
      // This record stores the height before the width; the signs are dropped.
      out.height = std::abs(int32_t{records.I16(offset + 6)});
      out.width = std::abs(int32_t{records.I16(offset + 8)});
      return;
    }
    offset += bytes;
  }
}

bool ReadWmf(const MetafileBytes& file, MetafileFrame& out) {
  // The placeable header comes before the standard header, so the records start 22 bytes in.
  if (file.Has(0, kPlaceableSize) && file.U32(0) == kPlaceableKey) {
    out.placeable = true;
    out.bounds = {file.I16(6), file.I16(8), file.I16(10), file.I16(12)};
    out.unitsPerInch = file.U16(14);
    out.recordsOffset = kPlaceableSize;
  }
  // The min keeps the slice inside the data whatever recordsOffset holds.
  const MetafileBytes records = file.Slice(std::min(out.recordsOffset, file.size()),
                                           file.size() - std::min(out.recordsOffset, file.size()));
  if (!records.Has(0, kWmfHeaderSize)) return false;
  const uint16_t type = records.U16(0);
  const uint16_t headerWords = records.U16(2);
  // Only types 1 and 2 with a header length of 9 words are taken as a standard WMF header.
  if ((type != 1 && type != 2) || headerWords != kWmfHeaderSize / 2) return false;
  out.objectCount = records.U16(10);
  if (out.placeable) {
    // A units-per-inch of 0 names no size at all: the default canvas rather than a division by 0.
    if (out.unitsPerInch != 0) {
      // Bounds are in units per inch, so bounds 1440 wide at 1440 units per inch make one inch,
      // kMetafileScreenDpi pixels.
      out.width = static_cast<int32_t>((int32_t{out.bounds.right} - out.bounds.left) *
                                       kMetafileScreenDpi / out.unitsPerInch);
      out.height = static_cast<int32_t>((int32_t{out.bounds.bottom} - out.bounds.top) *
                                        kMetafileScreenDpi / out.unitsPerInch);
    }
  } else {
    FindWindowExtent(records, out);
  }
  ApplyDefaultSize(out);
  return true;
}

// The palette an enhanced metafile carries in its end-of-file record.
void ReadEmfPalette(const MetafileBytes& file, uint32_t announced, MetafileFrame& out) {
  if (announced == 0) return;
  size_t offset = 0;
  for (size_t n = 0; n < kScanLimit && file.Has(offset, 8); ++n) {
    const uint32_t type = file.U32(offset);
    const uint32_t size = file.U32(offset + 4);
    if (size < 8 || size % 4 != 0 || !file.Has(offset, size)) return;
    if (type == kEmfEof) {
      const MetafileBytes record = file.Slice(offset, size);
      if (!record.Has(8, 8)) return;
      const uint32_t count = record.U32(8);
      const uint32_t entries = record.U32(12);
      // The palette is taken only when its count is non-zero, equals the header's count, and all
      // its entries lie within the record.
      if (count == 0 || count != announced || !record.Has(entries, uint64_t{count} * 4)) return;
      out.palette.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        // The top byte of each entry is dropped, leaving a COLORREF value.
        out.palette.push_back(record.U32(entries + 4 * size_t{i}) & 0xFFFFFF);
      }
      return;
    }
    offset += size;
  }
}

bool ReadEmf(const MetafileBytes& file, MetafileFrame& out) {
  if (!file.Has(0, kEmfHeaderMinimum) || file.U32(0) != kEmfHeader) return false;
  const uint32_t headerSize = file.U32(4);
  // Besides the record type, the header size must lie between the minimum and the data size and
  // the signature must match.
  if (headerSize < kEmfHeaderMinimum || headerSize > file.size() || file.U32(40) != kEmfSignature) {
    return false;
  }
  out.deviceBounds = ReadRect32(file, 8);
  out.frame = ReadRect32(file, 24);
  // The reference device in pixels and millimetres, which FrameToPixels uses to turn the frame
  // into pixels.
  out.deviceCx = file.I32(72);
  out.deviceCy = file.I32(76);
  out.millimetresCx = file.I32(80);
  out.millimetresCy = file.I32(84);
  const int64_t frameWidth = int64_t{out.frame.right} - out.frame.left;
  const int64_t frameHeight = int64_t{out.frame.bottom} - out.frame.top;
  out.width = FrameToPixels(ClampToInt32(frameWidth), out.deviceCx, out.millimetresCx);
  out.height = FrameToPixels(ClampToInt32(frameHeight), out.deviceCy, out.millimetresCy);
  ApplyDefaultSize(out);
  // The header's palette-entry count decides whether the end-of-file record is searched at all.
  ReadEmfPalette(file, file.U32(68), out);
  return true;
}

}  // namespace

bool ReadMetafileFrame(const uint8_t* data, size_t size, MetafileKind kind, MetafileFrame& out) {
  out = MetafileFrame{};
  out.kind = kind;
  try {
    // A null pointer is read as empty data, whatever size comes with it.
    const MetafileBytes file(data, data != nullptr ? size : 0);
    return kind == MetafileKind::kWmf ? ReadWmf(file, out) : ReadEmf(file, out);
  } catch (const MetafileRecordError&) {
    return false;
  }
}

}  // namespace fw
