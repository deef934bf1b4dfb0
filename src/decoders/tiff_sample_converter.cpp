#include "decoders/tiff_sample_converter.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bitmap/color_profile.h"

namespace fw {
namespace {

// More samples per pixel than any writer stores (CMYK with spot colours and alpha stays far
// below); ImageMagick refuses more as well.
constexpr uint16_t kMaxSamplesPerPixel = 32;

// Pixels converted per call to Little CMS: the L*a*b* row is re-encoded in pieces this long on
// the stack.
constexpr uint32_t kLabRun = 256;

double FloatAt(const uint8_t* sample, int bits) {
  if (bits == 16) {
    uint16_t half = 0;
    std::memcpy(&half, sample, sizeof half);
    return HalfToFloat(half);
  }
  float value = 0.0f;
  std::memcpy(&value, sample, sizeof value);
  return value;
}

uint32_t UintAt(const uint8_t* sample, int bits) {
  if (bits == 8) return sample[0];
  uint16_t value = 0;
  std::memcpy(&value, sample, sizeof value);
  return value;
}

// 16-bit levels to 8 bits, rounded like libtiff's RGBA reader does it.
uint8_t SixteenToEight(uint32_t value) {
  return static_cast<uint8_t>((value * 255 + 32767) / 65535);
}

uint8_t Premultiply(uint8_t alpha, uint8_t value) {
  return static_cast<uint8_t>((alpha * value + 127) / 255);
}

// libtiff's RGBA reader takes the first extra sample as alpha when it says so, and an
// unspecified one as associated alpha when there are more than three samples.
TiffAlpha AlphaOf(TIFF* tiff, uint16_t samplesPerPixel) {
  uint16_t count = 0;
  const uint16_t* kinds = nullptr;
  if (TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0 || count == 0 ||
      kinds == nullptr) {
    return TiffAlpha::kNone;
  }
  switch (kinds[0]) {
    case EXTRASAMPLE_ASSOCALPHA:
      return TiffAlpha::kAssociated;
    case EXTRASAMPLE_UNASSALPHA:
      return TiffAlpha::kUnassociated;
    case EXTRASAMPLE_UNSPECIFIED:
      return samplesPerPixel > 3 ? TiffAlpha::kAssociated : TiffAlpha::kNone;
    default:
      return TiffAlpha::kNone;
  }
}

uint16_t ExtraSamples(TIFF* tiff) {
  uint16_t count = 0;
  const uint16_t* kinds = nullptr;
  if (TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0) return 0;
  return count;
}

bool UsableRange(double minimum, double maximum) {
  return std::isfinite(minimum) && std::isfinite(maximum) && maximum > minimum &&
         std::isnormal(maximum - minimum);
}

// SMinSampleValue and SMaxSampleValue where the file has them (libtiff gives the lowest and the
// highest over all samples), else 0.0 to 1.0 as ImageMagick and other readers take floating-point
// samples. ImageMagick 6 ignores the two tags; its own files write 0 and 1 into them, so its
// pictures come out the same either way. A range that is empty, reversed or not finite is
// ignored as a whole.
void ReadFloatRange(TIFF* tiff, TiffSampleFormat& format) {
  double minimum = 0.0;
  double maximum = 1.0;
  double value = 0.0;
  if (TIFFGetField(tiff, TIFFTAG_SMINSAMPLEVALUE, &value) != 0) minimum = value;
  if (TIFFGetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, &value) != 0) maximum = value;
  if (!UsableRange(minimum, maximum)) {
    minimum = 0.0;
    maximum = 1.0;
  }
  format.minimum = minimum;
  format.maximum = maximum;
}

// The Decode tag of ITU L*a*b* pictures; without a usable one the fax profile's defaults stay
// (L* 0 to 100, a* -85 to 85, b* -75 to 125).
void ReadLabRanges(TIFF* tiff, TiffSampleFormat& format) {
  uint16_t count = 0;
  const float* values = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_DECODE, &count, &values) == 0 || values == nullptr || count < 6) {
    return;
  }
  for (int i = 0; i < 6; i += 2) {
    if (!std::isfinite(values[i]) || !std::isfinite(values[i + 1])) return;
  }
  std::copy(values, values + 6, format.labRanges);
}

bool DescribeFloat(TIFF* tiff, uint16_t photometric, TiffSampleFormat& format) {
  if (format.bitsPerSample != 16 && format.bitsPerSample != 32) return false;
  if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
      format.colourSamples == 1) {
    format.kind = TiffSampleKind::kFloatGrey;
    format.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  } else if (photometric == PHOTOMETRIC_RGB && format.colourSamples == 3) {
    format.kind = TiffSampleKind::kFloatRgb;
  } else {
    return false;
  }
  ReadFloatRange(tiff, format);
  return true;
}

bool DescribeLab(TIFF* tiff, uint16_t photometric, TiffSampleFormat& format) {
  if (format.colourSamples != 3 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
    return false;
  }
  format.kind = TiffSampleKind::kLab;
  switch (photometric) {
    case PHOTOMETRIC_ICCLAB:
      format.labEncoding = TiffLabEncoding::kIcc;
      break;
    case PHOTOMETRIC_ITULAB:
      format.labEncoding = TiffLabEncoding::kItu;
      ReadLabRanges(tiff, format);
      break;
    default:
      format.labEncoding = TiffLabEncoding::kCie;
      break;
  }
  return true;
}

bool DescribeCmyk(TIFF* tiff, TiffSampleFormat& format) {
  uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  if (inks != INKSET_CMYK || format.colourSamples != 4 || format.bitsPerSample != 16) return false;
  format.kind = TiffSampleKind::kCmyk;
  return true;
}

// L*, a*, b* (in that order, as numbers) in the 16-bit encoding Little CMS calls TYPE_LabV2_16.
void EncodeLabNumbers(const double lab[3], uint16_t* out) {
  const double encoded[3] = {lab[0] * 652.8, (lab[1] + 128.0) * 256.0, (lab[2] + 128.0) * 256.0};
  for (int i = 0; i < 3; ++i) {
    // Clamped before the conversion: the numbers follow the file's Decode tag.
    out[i] = static_cast<uint16_t>(std::clamp(encoded[i] + 0.5, 0.0, 65535.0));
  }
}

}  // namespace

float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 0) {
    // Zero and the subnormal numbers: mantissa * 2^-24.
    const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -magnitude : magnitude;
  }
  if (exponent == 0x1F) {
    // Infinities keep an empty mantissa, NaNs keep theirs.
    return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  }
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint8_t FloatSampleToByte(double value, double minimum, double scale) {
  const double level = (value - minimum) * scale;
  // NaN fails both comparisons and becomes 0, as ImageMagick makes it.
  if (!(level > 0.0)) return 0;
  if (!(level < 255.0)) return 255;
  return static_cast<uint8_t>(level + 0.5);
}

bool DescribeTiffSamples(TIFF* tiff, TiffSampleFormat& format) {
  uint16_t bits = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  const uint16_t extra = ExtraSamples(tiff);
  if (samplesPerPixel == 0 || samplesPerPixel > kMaxSamplesPerPixel || extra >= samplesPerPixel) {
    return false;
  }
  format = TiffSampleFormat{};
  format.bitsPerSample = bits;
  format.colourSamples = samplesPerPixel - extra;
  format.alpha = AlphaOf(tiff, samplesPerPixel);
  // Without the tag libtiff's RGBA reader takes one colour sample as min-is-black and three as
  // RGB; so do we.
  uint16_t photometric = format.colourSamples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);

  if (sampleFormat == SAMPLEFORMAT_IEEEFP) return DescribeFloat(tiff, photometric, format);
  switch (photometric) {
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return DescribeLab(tiff, photometric, format);
    case PHOTOMETRIC_SEPARATED:
      return DescribeCmyk(tiff, format);
    default:
      return false;
  }
}

TiffSampleConverter::TiffSampleConverter(const TiffSampleFormat& format) : m_format(format) {
  if (UsableRange(format.minimum, format.maximum)) {
    m_scale = 255.0 / (format.maximum - format.minimum);
  } else {
    m_format.minimum = 0.0;
    m_format.maximum = 1.0;
  }
}

bool TiffSampleConverter::ConvertRow(const uint8_t* samples, uint32_t width, uint8_t* bgra) const {
  switch (m_format.kind) {
    case TiffSampleKind::kFloatGrey:
    case TiffSampleKind::kFloatRgb:
      ConvertFloat(samples, width, bgra);
      return true;
    case TiffSampleKind::kCmyk:
      ConvertCmyk(samples, width, bgra);
      return true;
    case TiffSampleKind::kLab:
      return ConvertLab(samples, width, bgra);
  }
  return false;
}

uint8_t TiffSampleConverter::AlphaOf(const uint8_t* sample) const {
  if (m_format.kind == TiffSampleKind::kFloatGrey || m_format.kind == TiffSampleKind::kFloatRgb) {
    return FloatSampleToByte(FloatAt(sample, m_format.bitsPerSample), m_format.minimum, m_scale);
  }
  const uint32_t value = UintAt(sample, m_format.bitsPerSample);
  return m_format.bitsPerSample == 8 ? static_cast<uint8_t>(value) : SixteenToEight(value);
}

// Pictures without alpha are opaque; unassociated alpha is multiplied in, as libtiff's RGBA
// reader gives it, and associated alpha is kept.
void TiffSampleConverter::StorePixel(const uint8_t rgb[3], const uint8_t* pixel,
                                     uint8_t* out) const {
  uint8_t alpha = 255;
  bool multiply = false;
  if (m_format.alpha != TiffAlpha::kNone) {
    alpha =
        AlphaOf(pixel + static_cast<size_t>(m_format.colourSamples) * m_format.BytesPerSample());
    multiply = m_format.alpha == TiffAlpha::kUnassociated;
  }
  out[0] = multiply ? Premultiply(alpha, rgb[2]) : rgb[2];
  out[1] = multiply ? Premultiply(alpha, rgb[1]) : rgb[1];
  out[2] = multiply ? Premultiply(alpha, rgb[0]) : rgb[0];
  out[3] = alpha;
}

void TiffSampleConverter::ConvertFloat(const uint8_t* samples, uint32_t width,
                                       uint8_t* bgra) const {
  const int bytes = m_format.BytesPerSample();
  const int perPixel = m_format.SamplesUsed();
  const bool grey = m_format.kind == TiffSampleKind::kFloatGrey;
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = samples + static_cast<size_t>(x) * perPixel * bytes;
    uint8_t* out = bgra + 4 * static_cast<size_t>(x);
    uint8_t rgb[3];
    for (int c = 0; c < m_format.colourSamples; ++c) {
      rgb[c] = FloatSampleToByte(FloatAt(pixel + c * bytes, m_format.bitsPerSample),
                                 m_format.minimum, m_scale);
    }
    if (grey) {
      // Min-is-white is the complement, as for integer grey samples. (Pillow and ImageMagick 6
      // ignore it for floating-point samples.)
      const uint8_t level = m_format.minIsWhite ? static_cast<uint8_t>(255 - rgb[0]) : rgb[0];
      rgb[0] = rgb[1] = rgb[2] = level;
    }
    StorePixel(rgb, pixel, out);
  }
}

// The codebase's CMYK conversion (the JPEG decoder's, libtiff's for 8-bit TIFF): each colour is
// the product of the complements of its ink and of black, here taken at full 16-bit precision
// and rounded once.
void TiffSampleConverter::ConvertCmyk(const uint8_t* samples, uint32_t width, uint8_t* bgra) const {
  constexpr uint64_t kFull = 65535;
  constexpr uint64_t kSquare = kFull * kFull;
  const int perPixel = m_format.SamplesUsed();
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = samples + static_cast<size_t>(x) * perPixel * 2;
    uint8_t* out = bgra + 4 * static_cast<size_t>(x);
    const uint64_t white = kFull - UintAt(pixel + 6, 16);
    uint8_t rgb[3];
    for (int c = 0; c < 3; ++c) {
      const uint64_t product = (kFull - UintAt(pixel + 2 * c, 16)) * white;
      rgb[c] = static_cast<uint8_t>((product * 255 + kSquare / 2) / kSquare);
    }
    StorePixel(rgb, pixel, out);
  }
}

// Every encoding goes to the one Little CMS reads exactly as all of them: 16-bit ICC version 2
// (L* 0-100 over 0-0xFF00, a* and b* as v / 256 - 128). 8-bit values only move up a byte, the
// 16-bit ICC encoding is it already, and the others go through their numbers.
void TiffSampleConverter::EncodeLab(const uint8_t* pixel, uint16_t* lab) const {
  const int bits = m_format.bitsPerSample;
  const int bytes = m_format.BytesPerSample();
  const uint32_t l = UintAt(pixel, bits);
  const uint32_t a = UintAt(pixel + bytes, bits);
  const uint32_t b = UintAt(pixel + 2 * bytes, bits);
  switch (m_format.labEncoding) {
    case TiffLabEncoding::kCie:
      if (bits == 8) {
        // Signed a* and b*: flipping the top bit adds the ICC encoding's offset of 128.
        lab[0] = static_cast<uint16_t>(l << 8);
        lab[1] = static_cast<uint16_t>((a ^ 0x80u) << 8);
        lab[2] = static_cast<uint16_t>((b ^ 0x80u) << 8);
      } else {
        lab[0] = static_cast<uint16_t>((l * 0xFF00u + 32767u) / 65535u);
        lab[1] = static_cast<uint16_t>(a ^ 0x8000u);
        lab[2] = static_cast<uint16_t>(b ^ 0x8000u);
      }
      break;
    case TiffLabEncoding::kIcc:
      lab[0] = static_cast<uint16_t>(bits == 8 ? l << 8 : l);
      lab[1] = static_cast<uint16_t>(bits == 8 ? a << 8 : a);
      lab[2] = static_cast<uint16_t>(bits == 8 ? b << 8 : b);
      break;
    case TiffLabEncoding::kItu: {
      const double top = bits == 8 ? 255.0 : 65535.0;
      const uint32_t values[3] = {l, a, b};
      double numbers[3];
      for (int i = 0; i < 3; ++i) {
        const double low = m_format.labRanges[2 * i];
        const double high = m_format.labRanges[2 * i + 1];
        numbers[i] = low + values[i] * (high - low) / top;
      }
      EncodeLabNumbers(numbers, lab);
      break;
    }
  }
}

bool TiffSampleConverter::ConvertLab(const uint8_t* samples, uint32_t width, uint8_t* bgra) const {
  const size_t pixelBytes = static_cast<size_t>(m_format.SamplesUsed()) * m_format.BytesPerSample();
  uint16_t lab[3 * kLabRun];
  for (uint32_t start = 0; start < width; start += kLabRun) {
    const uint32_t count = std::min(kLabRun, width - start);
    for (uint32_t i = 0; i < count; ++i) {
      EncodeLab(samples + (start + i) * pixelBytes, lab + 3 * i);
    }
    if (!ConvertLabToSrgb(lab, bgra + 4 * static_cast<size_t>(start), count)) return false;
  }
  // Little CMS wrote the colours; the alpha goes with them.
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* out = bgra + 4 * static_cast<size_t>(x);
    const uint8_t rgb[3] = {out[2], out[1], out[0]};
    StorePixel(rgb, samples + x * pixelBytes, out);
  }
  return true;
}

}  // namespace fw
