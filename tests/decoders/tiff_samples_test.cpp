// The TIFF decoder on the samples it converts itself: floating point, CIE L*a*b* in its TIFF
// encodings and 16-bit CMYK; and on CMYK in JPEG strips and tiles, which libtiff's RGBA reader
// decodes. Files of independent writers (tests/fixtures/tiff/samples, SOURCES.tsv there) are held
// to the pixels of independent readers (tiff_samples_cases.inc, recorded by make_expected.py
// there, which explains each tolerance). Pictures written here with libtiff carry their
// expectations in the samples written: the rule for floating-point samples, or the same L*a*b*
// colours as a recorded file in another encoding.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
#include "decoders/mem_source.h"
#include "decoders/tiff_decoder.h"
#include "decoders/tiff_sample_converter.h"
#include "support/body_decoder.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using BodyDecoder = fwtest::BodyDecoder<CTIFFDecoder>;

struct SampleCase {
  const char* name;
  const char* file;
  int32_t width;
  int32_t height;
  bool alpha;
  int tolerance;  // the largest difference per sample, see make_expected.py
  const char* source;
  const char* pixels;  // red, green, blue (and alpha) per pixel in hex, rows from the top
};

#include "tiff_samples_cases.inc"

void PrintTo(const SampleCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes FromHex(const char* hex) {
  Bytes bytes;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return bytes;
}

const SampleCase& CaseNamed(const std::string& name) {
  for (const SampleCase& c : kSampleCases) {
    if (name == c.name) return c;
  }
  throw std::runtime_error("no recorded case " + name);
}

std::string SamplePath(const char* file) {
  return fwtest::FixturePath(std::string("tiff/samples/") + file);
}

// The largest difference between the bitmap's red, green, blue (and alpha, when `alpha`) and
// the expected pixels, and where it is.
struct Difference {
  int largest = 0;
  int x = -1;
  int y = -1;
};

Difference Compare(const CImageBitmap& bitmap, const Bytes& expected, bool alpha) {
  const int channels = alpha ? 4 : 3;
  Difference d;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const fwtest::Bgra got = fwtest::PixelAt(bitmap, x, y);
      const uint8_t* want =
          expected.data() + channels * (static_cast<size_t>(y) * bitmap.Width() + x);
      const int values[4] = {got[2], got[1], got[0], got[3]};
      for (int c = 0; c < channels; ++c) {
        const int difference = std::abs(values[c] - want[c]);
        if (difference > d.largest) d = {difference, x, y};
      }
    }
  }
  return d;
}

// The depth a decode chose, or -1 after recording why it failed.
int Decoded(const Bytes& file, CImageBitmap& bitmap, int bpp) {
  try {
    return BodyDecoder().Decode(file, bitmap, bpp);
  } catch (const CTextException& e) {
    ADD_FAILURE() << "failed with code " << e.GetCode() << ": " << e.GetText();
    return -1;
  }
}

int FailureCode(const Bytes& file, int bpp) {
  CMemBitmap bitmap;
  try {
    BodyDecoder().Decode(file, bitmap, bpp);
    return 0;
  } catch (const CTextException& e) {
    return e.GetCode();
  }
}

// ---- files of independent writers ----

class TiffSampleFiles : public ::testing::TestWithParam<SampleCase> {};

TEST_P(TiffSampleFiles, MatchAnIndependentReaderAtEveryRequest) {
  const SampleCase& c = GetParam();
  const Bytes expected = FromHex(c.pixels);
  ASSERT_EQ(expected.size(), static_cast<size_t>(c.width) * c.height * (c.alpha ? 4 : 3));
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    ASSERT_EQ(BodyDecoder().DecodePath(SamplePath(c.file), bitmap, request), 32) << request;
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    EXPECT_EQ(bitmap.HasAlpha(), c.alpha);
    const Difference d = Compare(bitmap, expected, c.alpha);
    EXPECT_LE(d.largest, c.tolerance)
        << "at " << d.x << "," << d.y << " (request " << request << "), expected: " << c.source;
  }
}

TEST_P(TiffSampleFiles, AreMeasured) {
  const SampleCase& c = GetParam();
  CFileSource source;
  ASSERT_EQ(source.OpenFile(SamplePath(c.file).c_str()), 0);
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffSampleFiles, ::testing::ValuesIn(kSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pictures written here with libtiff ----

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::vector<uint16_t> extra;  // ExtraSamples
  bool separate = false;        // one plane per sample
  uint32_t tile = 0;            // square tiles of this size; 0: strips
  uint32_t rowsPerStrip = 0;    // 0: one strip
  uint32_t stripsWritten = std::numeric_limits<uint32_t>::max();  // the others stay missing
  std::function<void(TIFF*)> tags;
  Bytes data;  // the samples of the whole picture, chunky, in the machine's byte order
};

Picture Shape(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
              uint16_t photometric, uint16_t sampleFormat = SAMPLEFORMAT_UINT,
              std::vector<uint16_t> extra = {}) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.samples = samples;
  p.photometric = photometric;
  p.sampleFormat = sampleFormat;
  p.extra = std::move(extra);
  return p;
}

// The samples of the rectangle, of every sample or of one plane, packed as libtiff takes them.
Bytes Cut(const Picture& p, uint32_t left, uint32_t top, uint32_t width, uint32_t rows, int plane) {
  const size_t bytes = p.bits / 8;
  const size_t pixel = bytes * p.samples;
  const size_t taken = plane < 0 ? pixel : bytes;
  Bytes out;
  for (uint32_t y = top; y < top + rows; ++y) {
    for (uint32_t x = left; x < left + width; ++x) {
      if (x >= p.width || y >= p.height) {
        out.insert(out.end(), taken, 0);
        continue;
      }
      const uint8_t* at = p.data.data() + (static_cast<size_t>(y) * p.width + x) * pixel +
                          (plane < 0 ? 0 : plane * bytes);
      out.insert(out.end(), at, at + taken);
    }
  }
  return out;
}

Bytes Write(const Picture& p) {
  const std::string path = testing::TempDir() + "samples_" + std::to_string(getpid()) + ".tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               p.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (!p.extra.empty()) {
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extra.size()), p.extra.data());
  }
  if (p.tags) p.tags(tiff);
  const int planes = p.separate ? p.samples : 1;
  if (p.tile != 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, p.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, p.tile);
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t top = 0; top < p.height; top += p.tile) {
        for (uint32_t left = 0; left < p.width; left += p.tile) {
          Bytes tile = Cut(p, left, top, p.tile, p.tile, p.separate ? plane : -1);
          TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<uint16_t>(plane));
        }
      }
    }
  } else {
    const uint32_t perStrip = p.rowsPerStrip != 0 ? p.rowsPerStrip : p.height;
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, perStrip);
    const uint32_t strips = (p.height + perStrip - 1) / perStrip;
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t s = 0; s < strips && s < p.stripsWritten; ++s) {
        const uint32_t rows = std::min(perStrip, p.height - s * perStrip);
        Bytes strip = Cut(p, 0, s * perStrip, p.width, rows, p.separate ? plane : -1);
        TIFFWriteEncodedStrip(tiff, plane * strips + s, strip.data(),
                              static_cast<tmsize_t>(strip.size()));
      }
    }
  }
  TIFFClose(tiff);
  Bytes bytes = fwtest::ReadFileBytes(path);
  std::remove(path.c_str());
  return bytes;
}

template <typename T>
void Append(Bytes& out, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

// ---- floating-point samples: the rule ----

// One row of grey samples and the levels they must give: (v - minimum) * 255 / (maximum -
// minimum) rounded, below the range, NaN and -infinity 0, above it and +infinity 255;
// min-is-white the complement. The range is 0.0-1.0 unless SMinSampleValue and SMaxSampleValue
// give one. ImageMagick 6 decodes DefaultRange and Half to the same levels within 1 (it
// truncates); it ignores the range tags and min-is-white for floating-point samples, so those
// cases hold to the rule alone (min-is-white as the decoder's integer grey paths have it).
struct FloatCase {
  const char* name;
  uint16_t bits;  // 16: the values are half-precision bit patterns; 32: floats
  uint16_t photometric;
  double minimum, maximum;  // written as SMinSampleValue / SMaxSampleValue unless both are NaN
  std::vector<double> floats;
  std::vector<uint16_t> halves;
  std::vector<uint8_t> levels;
};

void PrintTo(const FloatCase& c, std::ostream* os) {
  *os << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class TiffFloatRule : public ::testing::TestWithParam<FloatCase> {};

TEST_P(TiffFloatRule, SamplesBecomeTheRulesLevels) {
  const FloatCase& c = GetParam();
  Picture p;
  p.bits = c.bits;
  p.photometric = c.photometric;
  p.sampleFormat = SAMPLEFORMAT_IEEEFP;
  p.height = 1;
  if (c.bits == 16) {
    p.width = static_cast<uint32_t>(c.halves.size());
    for (const uint16_t half : c.halves) Append(p.data, half);
  } else {
    p.width = static_cast<uint32_t>(c.floats.size());
    for (const double value : c.floats) Append(p.data, static_cast<float>(value));
  }
  if (!std::isnan(c.minimum) || !std::isnan(c.maximum)) {
    p.tags = [&c](TIFF* tiff) {
      TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, c.minimum);
      TIFFSetField(tiff, TIFFTAG_SMAXSAMPLEVALUE, c.maximum);
    };
  }
  ASSERT_EQ(c.levels.size(), p.width);
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(Write(p), bitmap, 0), 32);
  EXPECT_FALSE(bitmap.HasAlpha());
  for (uint32_t x = 0; x < p.width; ++x) {
    const uint8_t level = c.levels[x];
    EXPECT_EQ(fwtest::PixelAt(bitmap, x, 0), (fwtest::Bgra{level, level, level, 255})) << x;
  }
}

const std::vector<double> kFloats = {-1.0, -0.0, 1e-40, 0.25, 0.5,   0.998,
                                     1.0,  2.0,  kNaN,  kInf, -kInf, 1e30};

INSTANTIATE_TEST_SUITE_P(
    Cases, TiffFloatRule,
    ::testing::Values(FloatCase{"DefaultRange",
                                32,
                                PHOTOMETRIC_MINISBLACK,
                                kNaN,
                                kNaN,
                                kFloats,
                                {},
                                {0, 0, 0, 64, 128, 254, 255, 255, 0, 255, 0, 255}},
                      FloatCase{"MinIsWhite",
                                32,
                                PHOTOMETRIC_MINISWHITE,
                                kNaN,
                                kNaN,
                                kFloats,
                                {},
                                {255, 255, 255, 191, 127, 1, 0, 0, 255, 0, 255, 0}},
                      // (v + 1) * 51: 0.5 gives 76.5, rounded up.
                      FloatCase{"TaggedRange",
                                32,
                                PHOTOMETRIC_MINISBLACK,
                                -1.0,
                                4.0,
                                kFloats,
                                {},
                                {0, 51, 51, 64, 77, 102, 102, 153, 0, 255, 0, 255}},
                      // A reversed range is no range: 0.0 to 1.0 again.
                      FloatCase{"ReversedRange",
                                32,
                                PHOTOMETRIC_MINISBLACK,
                                4.0,
                                -1.0,
                                kFloats,
                                {},
                                {0, 0, 0, 64, 128, 254, 255, 255, 0, 255, 0, 255}},
                      // 0, the smallest subnormal, 0.25, 0.5, 0.75, 1, -1, +inf, -inf, NaN, 65504.
                      FloatCase{"Half",
                                16,
                                PHOTOMETRIC_MINISBLACK,
                                kNaN,
                                kNaN,
                                {},
                                {0x0000, 0x0001, 0x3400, 0x3800, 0x3A00, 0x3C00, 0xBC00, 0x7C00,
                                 0xFC00, 0x7E00, 0x7BFF},
                                {0, 0, 64, 128, 191, 255, 0, 255, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffFloatSamples, HalvesAreReadExactly) {
  EXPECT_EQ(fw::HalfToFloat(0x0000), 0.0f);
  EXPECT_TRUE(std::signbit(fw::HalfToFloat(0x8000)));
  EXPECT_EQ(fw::HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(fw::HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
  EXPECT_EQ(fw::HalfToFloat(0x0400), std::ldexp(1.0f, -14));
  EXPECT_EQ(fw::HalfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(fw::HalfToFloat(0x3555), 0.333251953125f);
  EXPECT_EQ(fw::HalfToFloat(0xC000), -2.0f);
  EXPECT_EQ(fw::HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_EQ(fw::HalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(fw::HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(fw::HalfToFloat(0x7E00)));
  EXPECT_TRUE(std::isnan(fw::HalfToFloat(0xFC01)));
}

TEST(TiffFloatSamples, LevelsNeverLeaveTheirRange) {
  // Distances times scales that overflow to +-infinity, NaN, and the rounding edge at 254.5.
  EXPECT_EQ(fw::FloatSampleToByte(1e300, -1e300, 1e300), 255);
  EXPECT_EQ(fw::FloatSampleToByte(-1e300, 1e300, 1e300), 0);
  EXPECT_EQ(fw::FloatSampleToByte(kNaN, 0.0, 255.0), 0);
  EXPECT_EQ(fw::FloatSampleToByte(kInf, kInf, 255.0), 0);  // inf - inf is NaN
  EXPECT_EQ(fw::FloatSampleToByte(0.999, 0.0, 255.0), 255);
  EXPECT_EQ(fw::FloatSampleToByte(0.997, 0.0, 255.0), 254);
}

TEST(TiffFloatSamples, GreyWithAlphaIsMultipliedIn) {
  // Grey and unassociated alpha, both 0.0-1.0: the grey level times alpha, as (a * v + 127) / 255.
  Picture p =
      Shape(4, 1, 32, 2, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, {EXTRASAMPLE_UNASSALPHA});
  const float samples[] = {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.0f};
  for (const float value : samples) Append(p.data, value);
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(Write(p), bitmap, 32), 32);
  EXPECT_TRUE(bitmap.HasAlpha());
  EXPECT_EQ(fwtest::PixelAt(bitmap, 0, 0), (fwtest::Bgra{255, 255, 255, 255}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 1, 0), (fwtest::Bgra{128, 128, 128, 128}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 2, 0), (fwtest::Bgra{64, 64, 64, 128}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 3, 0), (fwtest::Bgra{0, 0, 0, 0}));
}

// ---- L*a*b* in every encoding ----

// lab8.tif's colours, written in another encoding or layout; each must give the pixels recorded
// for lab8.tif within the recorded tolerance.
struct LabCase {
  const char* name;
  uint16_t photometric;
  uint16_t bits;
  bool tiledSeparate;
  bool alpha;  // an unassociated alpha sample of 11 * x
  std::function<void(TIFF*)> tags;
  // Stores the L*, a*, b* numbers of one pixel.
  std::function<void(Bytes&, double, double, double)> encode;
};

void PrintTo(const LabCase& c, std::ostream* os) {
  *os << c.name;
}

uint16_t Rounded16(double value) {
  return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 65535.0)));
}

class TiffLabEncodings : public ::testing::TestWithParam<LabCase> {};

TEST_P(TiffLabEncodings, GiveTheRecordedColours) {
  const LabCase& c = GetParam();
  const SampleCase& recorded = CaseNamed("Lab8");
  const Bytes samples = FromHex(kLab8Samples);  // L*, a* + 128, b* + 128
  Picture p;
  p.width = static_cast<uint32_t>(recorded.width);
  p.height = static_cast<uint32_t>(recorded.height);
  p.bits = c.bits;
  p.samples = c.alpha ? 4 : 3;
  p.photometric = c.photometric;
  p.tile = c.tiledSeparate ? 16 : 0;
  p.separate = c.tiledSeparate;
  if (c.alpha) p.extra = {EXTRASAMPLE_UNASSALPHA};
  p.tags = c.tags;
  Bytes expected = FromHex(recorded.pixels);
  for (size_t i = 0; i < samples.size() / 3; ++i) {
    c.encode(p.data, samples[3 * i] * 100.0 / 255.0, samples[3 * i + 1] - 128.0,
             samples[3 * i + 2] - 128.0);
    if (!c.alpha) continue;
    const auto alpha = static_cast<uint8_t>(11 * (i % p.width));
    if (c.bits == 8) {
      Append(p.data, alpha);
    } else {
      Append(p.data, static_cast<uint16_t>(alpha * 257));
    }
    for (int k = 0; k < 3; ++k) {
      expected[3 * i + k] = static_cast<uint8_t>((alpha * expected[3 * i + k] + 127) / 255);
    }
  }
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(Write(p), bitmap, 32), 32);
  ASSERT_EQ(bitmap.Width(), recorded.width);
  ASSERT_EQ(bitmap.Height(), recorded.height);
  EXPECT_EQ(bitmap.HasAlpha(), c.alpha);
  const Difference d = Compare(bitmap, expected, false);
  EXPECT_LE(d.largest, recorded.tolerance) << "at " << d.x << "," << d.y << ", " << recorded.source;
  if (c.alpha) {
    EXPECT_EQ(fwtest::PixelAt(bitmap, 5, 3)[3], 55);
  }
}

void CieLab8(Bytes& out, double l, double a, double b) {
  Append(out, static_cast<uint8_t>(std::lround(l * 2.55)));
  Append(out, static_cast<int8_t>(a));
  Append(out, static_cast<int8_t>(b));
}

// The fax profile's default ranges: L* 0 to 100, a* -85 to 85, b* -75 to 125.
void ItuLab16(Bytes& out, double l, double a, double b) {
  Append(out, Rounded16(l / 100.0 * 65535.0));
  Append(out, Rounded16((a + 85.0) / 170.0 * 65535.0));
  Append(out, Rounded16((b + 75.0) / 200.0 * 65535.0));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, TiffLabEncodings,
    ::testing::Values(
        // L* over 0-65535, a* and b* signed with 256 steps per unit.
        LabCase{"CieLab16", PHOTOMETRIC_CIELAB, 16, false, false, nullptr,
                [](Bytes& out, double l, double a, double b) {
                  Append(out, Rounded16(l / 100.0 * 65535.0));
                  Append(out, static_cast<int16_t>(a * 256.0));
                  Append(out, static_cast<int16_t>(b * 256.0));
                }},
        LabCase{"CieLab8TiledSeparate", PHOTOMETRIC_CIELAB, 8, true, false, nullptr, CieLab8},
        LabCase{"CieLab8WithAlpha", PHOTOMETRIC_CIELAB, 8, false, true, nullptr, CieLab8},
        // a* and b* offset by 128.
        LabCase{"IccLab8", PHOTOMETRIC_ICCLAB, 8, false, false, nullptr,
                [](Bytes& out, double l, double a, double b) {
                  Append(out, static_cast<uint8_t>(std::lround(l * 2.55)));
                  Append(out, static_cast<uint8_t>(a + 128.0));
                  Append(out, static_cast<uint8_t>(b + 128.0));
                }},
        // L* over 0-0xFF00, a* and b* offset by 128 with 256 steps per unit.
        LabCase{"IccLab16WithAlpha", PHOTOMETRIC_ICCLAB, 16, false, true, nullptr,
                [](Bytes& out, double l, double a, double b) {
                  Append(out, Rounded16(l * 652.8));
                  Append(out, Rounded16((a + 128.0) * 256.0));
                  Append(out, Rounded16((b + 128.0) * 256.0));
                }},
        LabCase{"ItuLab16", PHOTOMETRIC_ITULAB, 16, false, false, nullptr, ItuLab16},
        LabCase{"ItuLab16TiledSeparate", PHOTOMETRIC_ITULAB, 16, true, false, nullptr, ItuLab16},
        // Ranges of the file's own: L* 0 to 100, a* and b* -128 to 127.
        LabCase{"ItuLab8WithDecodeTag", PHOTOMETRIC_ITULAB, 8, false, false,
                [](TIFF* tiff) {
                  const float ranges[6] = {0.0f, 100.0f, -128.0f, 127.0f, -128.0f, 127.0f};
                  TIFFSetField(tiff, TIFFTAG_DECODE, uint16_t{6}, ranges);
                },
                [](Bytes& out, double l, double a, double b) {
                  Append(out, static_cast<uint8_t>(std::lround(l * 2.55)));
                  Append(out, static_cast<uint8_t>(a + 128.0));
                  Append(out, static_cast<uint8_t>(b + 128.0));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 16-bit CMYK with alpha ----

TEST(TiffCmyk16, ColoursAreTheInksComplementsAndAlphaIsMultipliedIn) {
  Picture p =
      Shape(5, 1, 16, 5, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, {EXTRASAMPLE_UNASSALPHA});
  const uint16_t pixels[5][5] = {
      {0, 0, 0, 0, 65535},      // no ink: white
      {65535, 0, 0, 0, 65535},  // full cyan: no red
      {0, 0, 0, 65535, 65535},  // full black
      {0, 0, 0, 0, 32896},      // white at alpha 128.5 / 255, which rounds to 128
      {0, 65535, 32768, 0, 0},  // transparent
  };
  for (const auto& pixel : pixels) {
    for (const uint16_t value : pixel) Append(p.data, value);
  }
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(Write(p), bitmap, 32), 32);
  EXPECT_TRUE(bitmap.HasAlpha());
  EXPECT_EQ(fwtest::PixelAt(bitmap, 0, 0), (fwtest::Bgra{255, 255, 255, 255}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 1, 0), (fwtest::Bgra{255, 255, 0, 255}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 2, 0), (fwtest::Bgra{0, 0, 0, 255}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 3, 0), (fwtest::Bgra{128, 128, 128, 128}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 4, 0), (fwtest::Bgra{0, 0, 0, 0}));
}

// ---- layout, limits and damage ----

Picture FloatGrey(uint32_t width, uint32_t height, uint32_t rowsPerStrip = 0) {
  Picture p = Shape(width, height, 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
  p.rowsPerStrip = rowsPerStrip;
  for (uint32_t i = 0; i < width * height; ++i) {
    Append(p.data, static_cast<float>((i / width) % 256) / 255.0f);
  }
  return p;
}

TEST(TiffSampleLayout, TheOrientationIsLeftToTheCaller) {
  Picture p = FloatGrey(3, 2);
  p.tags = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP); };
  BodyDecoder decoder;
  CMemBitmap bitmap;
  ASSERT_EQ(decoder.Decode(Write(p), bitmap, 32), 32);
  EXPECT_EQ(decoder.Orientation(), ORIENTATION_RIGHTTOP);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 2, 0), (fwtest::Bgra{0, 0, 0, 255}));
  EXPECT_EQ(fwtest::PixelAt(bitmap, 2, 1), (fwtest::Bgra{1, 1, 1, 255}));
}

TEST(TiffSampleLayout, SampleKindsNoPathTakesAreRefused) {
  Picture doubles = Shape(2, 2, 64, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
  doubles.data.assign(2 * 2 * 8, 0);
  Picture floatCmyk = Shape(2, 2, 32, 4, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_IEEEFP);
  floatCmyk.data.assign(2 * 2 * 16, 0);
  Picture twoSampleLab = Shape(2, 2, 8, 2, PHOTOMETRIC_CIELAB);  // two colour samples
  twoSampleLab.data.assign(2 * 2 * 2, 0);
  Picture manySamples = Shape(2, 2, 32, 40, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
  manySamples.extra.assign(39, EXTRASAMPLE_UNSPECIFIED);
  manySamples.data.assign(2 * 2 * 40 * 4, 0);
  for (const Picture* p : {&doubles, &floatCmyk, &twoSampleLab, &manySamples}) {
    const Bytes file = Write(*p);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(FailureCode(file, 32), ERR_DAMAGED_FORMAT) << p->bits << " " << p->samples;
  }
}

TEST(TiffSampleLayout, PicturesAndTilesAboveThePixelLimitAreRefusedBeforeAllocation) {
  // Declared sizes with four bytes of data: one strip of 70000 x 70000, and a 16 x 16 picture in
  // one tile of 32768 x 32768.
  for (const uint32_t side : {70000u, 16u}) {
    const std::string path = testing::TempDir() + "huge_" + std::to_string(getpid()) + ".tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint8_t data[4] = {};
    if (side == 16) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 32768);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 32768);
      TIFFWriteRawTile(tiff, 0, const_cast<uint8_t*>(data), sizeof data);
    } else {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
      TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(data), sizeof data);
    }
    TIFFClose(tiff);
    const Bytes file = fwtest::ReadFileBytes(path);
    std::remove(path.c_str());
    EXPECT_EQ(FailureCode(file, 32), ERR_IMAGE_TOO_LARGE) << side;
  }
}

TEST(TiffSampleLayout, MissingStripsFailInTheUpperThirdAndAreSkippedBelow) {
  // 4 x 30 in strips of one row; rows from `written` on are missing.
  Picture upper = FloatGrey(4, 30, 1);
  upper.stripsWritten = 5;
  EXPECT_EQ(FailureCode(Write(upper), 32), ERR_DAMAGED_FORMAT);

  Picture lower = FloatGrey(4, 30, 1);
  lower.stripsWritten = 20;
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(Write(lower), bitmap, 32), 32);
  for (uint32_t y = 0; y < 20; ++y) {
    EXPECT_EQ(fwtest::PixelAt(bitmap, 3, y)[0], y) << y;
  }
}

TEST(TiffSampleLayout, TheBitmapAndABandOfStripsMustFitTheBudget) {
  // 600 x 600 floating-point grey: 1.44 MB of bitmap (below the large-block threshold, so counted
  // only by this check) and a band of one strip: 720 KB in two strips, 24 KB in strips of ten
  // rows. 2 MB hold the second only.
  const Bytes twoStrips = Write(FloatGrey(600, 600, 300));
  const Bytes tenRows = Write(FloatGrey(600, 600, 10));
  const fw::MemoryBudgetScope budget(2000000);
  CMemBitmap bitmap;
  EXPECT_EQ(FailureCode(tenRows, 32), 0);
  EXPECT_FALSE(budget.Exceeded());
  EXPECT_EQ(FailureCode(twoStrips, 32), ERR_IMAGE_TOO_LARGE);
}

}  // namespace
