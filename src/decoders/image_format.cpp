#include "decoders/image_format.h"

#include <cstring>
#include <string>

#include "core/ascii_case.h"
#include "core/byte_order.h"

namespace {

bool StartsWith(const uint8_t* bytes, const char* signature, size_t length) {
  return std::memcmp(bytes, signature, length) == 0;
}

bool IsOneOf(uint8_t value, std::initializer_list<uint8_t> values) {
  for (const uint8_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// TGA has no signature: colour map type, image type, colour map entry size and pixel depth must
// all hold plausible values.
bool LooksLikeTGA(const uint8_t* b) {
  return b[1] <= 1 && (b[2] <= 3 || (b[2] >= 9 && b[2] <= 11)) &&
         IsOneOf(b[7], {0, 8, 15, 16, 24, 32}) && IsOneOf(b[16], {8, 15, 16, 24, 32});
}

// Classic TIFF ("II" 42 / "MM" 42) and BigTIFF ("II" 43 / "MM" 43, then the offset size 8 and
// a zero word), in either byte order.
bool LooksLikeTIFF(const uint8_t* b) {
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) return true;
  return StartsWith(b, "II+\0\x08\0\0\0", 8) || StartsWith(b, "MM\0+\0\x08\0\0", 8);
}

// A PICT file starts with a 512-byte leader, then the picture size and frame; the version opcode
// follows at byte 522.
bool LooksLikePICT(const uint8_t* b, int64_t size) {
  if (size <= 540) return false;
  const uint8_t* v = b + 522;
  return (v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF) ||
         (v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x01) ||
         (v[0] == 0x11 && v[1] == 0x01 && v[2] == 0x01 && v[3] == 0x00);
}

}  // namespace

ImageFormat DetectFormatFromName(const char* name) {
  if (name == nullptr) return ImageFormat::Unknown;
  const std::string upper = fw::ToAsciiUpper(name);
  if (upper.find(".WMF") != std::string::npos) return ImageFormat::WMF;
  if (upper.find(".EMF") != std::string::npos) return ImageFormat::EMF;
  return ImageFormat::Unknown;
}

ImageFormat DetectFormatFromBytes(const uint8_t* b, int64_t size) {
  if (StartsWith(b, "BM", 2)) return ImageFormat::BMP;
  if (LooksLikeTGA(b)) return ImageFormat::TGA;
  if (StartsWith(b, "GIF8", 4)) return ImageFormat::GIF;
  if (LooksLikeTIFF(b)) return ImageFormat::TIFF;
  if (LooksLikePICT(b, size)) return ImageFormat::PICT;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::JPEG;
  if ((StartsWith(b, "\xC5\xD0\xD3\xC6", 4) || StartsWith(b, "\xC6\xD3\xD0\xC5", 4)) &&
      fw::GetLE32(b + 20) != 0 && fw::GetLE32(b + 24) != 0) {
    return ImageFormat::EPS;
  }
  if (b[0] == 0x0A && b[2] == 0x01) return ImageFormat::PCX;
  if (b[0] == 'P' && (b[1] == '2' || b[1] == '5')) return ImageFormat::PGM;
  if (StartsWith(b, "\x89PNG", 4)) return ImageFormat::PNG;
  // A RIFF container of form type WEBP; AVI files are RIFF too ("AVI " at 8) and stay with the
  // media probes.
  if (StartsWith(b, "RIFF", 4) && StartsWith(b + 8, "WEBP", 4)) return ImageFormat::WebP;
  return ImageFormat::Unknown;
}

ImageFormat DetectFormat(const char* name, const uint8_t* bytes, int64_t size) {
  const ImageFormat byBytes = DetectFormatFromBytes(bytes, size);
  if (byBytes != ImageFormat::Unknown && byBytes != ImageFormat::TGA) return byBytes;
  const ImageFormat byName = DetectFormatFromName(name);
  return byName != ImageFormat::Unknown ? byName : byBytes;
}

const char* FormatTraceText(ImageFormat format) {
  switch (format) {
    case ImageFormat::BMP:
      return "Windows bitmap recognized.\n";
    case ImageFormat::PICT:
      return "Mac PICT recognized.\n";
    case ImageFormat::TGA:
      return "TGA file recognized.\n";
    case ImageFormat::TIFF:
      return "TIFF file recognized.\n";
    case ImageFormat::JPEG:
      return "JPEG file recognized.\n";
    case ImageFormat::PNG:
      return "PNG file recognized.\n";
    case ImageFormat::EPS:
      return "TIFF preview in EPS file recognized.\n";
    case ImageFormat::WMF:
      return "WMF file recognized.\n";
    case ImageFormat::EMF:
      return "EMF file recognized.\n";
    case ImageFormat::PCX:
      return "PCX file recognized.\n";
    case ImageFormat::PGM:
      return "PGM file recognized.\n";
    case ImageFormat::GIF:
      return "GIF file recognized.\n";
    case ImageFormat::Video:
      return "AVI file recognized.\n";
    case ImageFormat::Audio:
      return "Audio file recognized.\n";
    case ImageFormat::WebP:
      return "WebP file recognized.\n";
    case ImageFormat::Unknown:
      break;
  }
  return "";
}
