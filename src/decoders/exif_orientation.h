#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// Whether a JPEG APP1 marker's payload is an EXIF block: it starts with "Exif\0\0".
bool IsExifBlock(const uint8_t* data, size_t size);

// The Orientation (tag 0x0112) of an EXIF block: the payload of a JPEG APP1 marker, starting
// with "Exif\0\0" and followed by a TIFF structure in either byte order. Returns 1 to 8, or 1
// when the block is no EXIF block, has no orientation, holds a value outside 1-8 or cannot be
// read. Every offset and count in the block is checked against its size; never throws.
int ExifOrientation(const uint8_t* data, size_t size);

// The same for the payload of a PNG eXIf or a WebP EXIF chunk, which is the TIFF structure
// itself ("II*\0" or "MM\0*" first); some WebP writers put "Exif\0\0" before it, as in JPEG
// files, and such a payload is read like an EXIF block.
int ExifChunkOrientation(const uint8_t* data, size_t size);

}  // namespace fw
