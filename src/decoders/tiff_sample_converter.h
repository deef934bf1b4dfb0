#pragma once

#include <cstddef>
#include <cstdint>

// The same declaration as tiffio.h's, so that users of this header need not include libtiff.
typedef struct tiff TIFF;

namespace fw {

// The TIFF samples that CTIFFDecoder converts itself instead of handing them to libtiff's RGBA
// reader, which refuses floating-point samples and 16-bit CMYK and turns L*a*b* into RGB with a
// display model of its own that lands several steps away from other readers.
enum class TiffSampleKind {
  kFloatGrey,  // 16-bit (half) or 32-bit floating point, min-is-black or min-is-white
  kFloatRgb,   // the same, red, green and blue
  kLab,        // L*, a*, b* of 8 or 16 bits in one of the encodings below
  kCmyk,       // 16-bit cyan, magenta, yellow, black
};

// The first extra sample, when it is an alpha channel (the rule of libtiff's RGBA reader).
enum class TiffAlpha { kNone, kAssociated, kUnassociated };

// How L*, a* and b* are stored. kCie: L* 0-100 over the whole unsigned range, a* and b* signed
// (8 bits: one step per unit; 16 bits: 256 steps per unit). kIcc: as ICC profiles store them, a*
// and b* unsigned with 0 at the middle (8 bits: L* 0-100 over 0-255, a* = v - 128; 16 bits: L*
// 0-100 over 0-0xFF00, a* = v / 256 - 128). kItu: each of L*, a*, b* linear between the two values
// its pair of the Decode tag gives for the lowest and the highest sample.
enum class TiffLabEncoding { kCie, kIcc, kItu };

struct TiffSampleFormat {
  TiffSampleKind kind = TiffSampleKind::kFloatGrey;
  int bitsPerSample = 8;  // 16 or 32 for floating point, 8 or 16 for L*a*b*, 16 for CMYK
  int colourSamples = 1;  // 1 for grey, 3 for RGB and L*a*b*, 4 for CMYK
  TiffAlpha alpha = TiffAlpha::kNone;
  bool minIsWhite = false;  // grey: the lowest value is white
  // Floating point: the sample values that become 0 and 255; an alpha sample uses the same.
  double minimum = 0.0;
  double maximum = 1.0;
  TiffLabEncoding labEncoding = TiffLabEncoding::kCie;
  // kItu: L*, a*, b* of the lowest and of the highest sample, in pairs.
  double labRanges[6] = {0.0, 100.0, -85.0, 85.0, -75.0, 125.0};

  // The samples a pixel contributes: its colour samples, then the alpha sample if there is one.
  int SamplesUsed() const { return colourSamples + (alpha != TiffAlpha::kNone ? 1 : 0); }
  int BytesPerSample() const { return bitsPerSample / 8; }
};

// Reads the directory's tags: true, with format filled in, when the picture holds samples this
// conversion takes; false for everything else, which keeps going the ways it went before.
bool DescribeTiffSamples(TIFF* tiff, TiffSampleFormat& format);

// Turns rows of samples into 32-bit rows of blue, green, red and alpha. Colours follow the
// decoder's other paths: unassociated alpha is multiplied in as (a * v + 127) / 255, associated
// alpha is kept as stored, pictures without alpha get 255.
class TiffSampleConverter {
 public:
  explicit TiffSampleConverter(const TiffSampleFormat& format);

  // samples: `width` pixels of format.SamplesUsed() samples each in the machine's byte order,
  // as TiffSampleRows delivers them; bgra: 4 * width bytes. False when the L*a*b* conversion
  // cannot be made (Little CMS refused it); the row is then unspecified.
  bool ConvertRow(const uint8_t* samples, uint32_t width, uint8_t* bgra) const;

 private:
  void ConvertFloat(const uint8_t* samples, uint32_t width, uint8_t* bgra) const;
  void ConvertCmyk(const uint8_t* samples, uint32_t width, uint8_t* bgra) const;
  bool ConvertLab(const uint8_t* samples, uint32_t width, uint8_t* bgra) const;
  void EncodeLab(const uint8_t* pixel, uint16_t* lab) const;
  uint8_t AlphaOf(const uint8_t* sample) const;
  // Writes a pixel's colour and its alpha (read from the pixel's stored samples) as blue, green,
  // red, alpha.
  void StorePixel(const uint8_t rgb[3], const uint8_t* pixel, uint8_t* out) const;

  TiffSampleFormat m_format;
  double m_scale = 255.0;  // floating point: 255 / (maximum - minimum)
};

// The value of an IEEE half-precision number, infinities and NaN included.
float HalfToFloat(uint16_t half);

// A floating-point sample as an 8-bit level: (value - minimum) * scale rounded, where scale maps
// the sample range onto 0-255. Values below the range, -infinity and NaN give 0; values above it
// and +infinity give 255. No value reaches a conversion to an integer outside its range.
uint8_t FloatSampleToByte(double value, double minimum, double scale);

}  // namespace fw
