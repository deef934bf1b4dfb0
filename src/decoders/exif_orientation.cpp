#include "decoders/exif_orientation.h"

#include <cstring>

#include "core/byte_order.h"

namespace fw {
namespace {

struct Unreadable {};

constexpr uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntrySize = 12;

// The first image directory of a TIFF structure, searched for the orientation. Offsets count
// from the start of the TIFF header; the view ends where the marker or chunk ends.
template <ByteOrder kOrder>
int OrientationOf(ByteView<Unreadable, kOrder> tiff) {
  if (tiff.U16(2) != 42) return 1;
  const size_t directory = tiff.U32(4);
  const size_t count = tiff.U16(directory);
  // The whole table must be there; at most 65535 entries, so the product cannot overflow.
  const ByteView<Unreadable, kOrder> entries = tiff.Slice(directory + 2, count * kEntrySize);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = i * kEntrySize;
    if (entries.U16(entry) != kOrientationTag) continue;
    // One SHORT fits the entry's value field, where it sits in its first two bytes.
    if (entries.U16(entry + 2) != kShortType || entries.U32(entry + 4) < 1) return 1;
    const uint16_t value = entries.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// A TIFF structure from its header on: 8 bytes at least, "II" or "MM" first.
int TiffOrientation(const uint8_t* tiff, size_t size) {
  if (size < 8) return 1;
  try {
    if (tiff[0] == 'I' && tiff[1] == 'I') {
      return OrientationOf(ByteView<Unreadable, ByteOrder::kLittleEndian>(tiff, size));
    }
    if (tiff[0] == 'M' && tiff[1] == 'M') {
      return OrientationOf(ByteView<Unreadable, ByteOrder::kBigEndian>(tiff, size));
    }
  } catch (const Unreadable&) {
    // A directory or table that reaches past the block: the orientation is unknown.
  }
  return 1;
}

}  // namespace

bool IsExifBlock(const uint8_t* data, size_t size) {
  return data != nullptr && size >= sizeof kExifSignature &&
         std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0;
}

int ExifOrientation(const uint8_t* data, size_t size) {
  if (!IsExifBlock(data, size)) return 1;
  return TiffOrientation(data + sizeof kExifSignature, size - sizeof kExifSignature);
}

int ExifChunkOrientation(const uint8_t* data, size_t size) {
  if (IsExifBlock(data, size)) return ExifOrientation(data, size);
  return data != nullptr ? TiffOrientation(data, size) : 1;
}

}  // namespace fw
