// The PNG, WebP and AVIF writers, read back by independent decoders (Pillow; avifdec for AVIF):
// exact round trips where the format is lossless, PSNR on a photograph where it is not, what
// Quality means for WebP and AVIF beside JPEG, alpha, and the embedded colour profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/dib_bitmap.h"
#include "bitmap/mem_bitmap.h"
#include "decoders/auto_decoder.h"
#include "encoders/avif_encoder.h"
#include "encoders/jpeg_encoder.h"
#include "encoders/png_encoder.h"
#include "encoders/webp_encoder.h"
#include "support/files.h"
#include "support/natural_picture.h"
#include "support/pillow.h"

namespace {

namespace fs = std::filesystem;

class WebEncoders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("fw-web-encoders-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

enum class Format { Png, Webp, Avif, WebpLossless, Jpeg };

const char* Name(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG";
    case Format::Webp:
      return "WebP";
    case Format::Avif:
      return "AVIF";
    case Format::WebpLossless:
      return "lossless WebP";
    case Format::Jpeg:
      return "JPEG";
  }
  return "?";
}

std::unique_ptr<CImageEncoder> MakeEncoder(Format format, uint32_t quality) {
  if (format == Format::Png) return std::make_unique<CPNGEncoder>();
  if (format == Format::Webp || format == Format::WebpLossless) {
    auto encoder = std::make_unique<CWebPEncoder>();
    encoder->SetQuality(quality);
    encoder->SetLossless(format == Format::WebpLossless);
    return encoder;
  }
  if (format == Format::Jpeg) {
    auto encoder = std::make_unique<CJPEGEncoder>();
    encoder->SetQuality(static_cast<uint16_t>(quality));
    encoder->SetSmoothing(0);
    encoder->SetOptimize(true);
    return encoder;
  }
  auto encoder = std::make_unique<CAVIFEncoder>();
  encoder->SetQuality(quality);
  return encoder;
}

// Writes the bitmap to a file and reads it back with the independent decoder of the format.
fwtest::PillowPicture RoundTrip(Format format, uint32_t quality, const CImageBitmap& bitmap,
                                const std::string& path) {
  MakeEncoder(format, quality)->EncodeToFile(path.c_str(), bitmap);
  return format == Format::Avif ? fwtest::ReadAvif(path) : fwtest::ReadWithPillow(path);
}

// The colour (red, green, blue, alpha) a bitmap's pixel stands for; alpha is 255 unless the
// bitmap's alpha flag is set.
std::array<uint8_t, 4> Expected(const CImageBitmap& bitmap, int x, int y) {
  const int bpp = bitmap.BitsPerPixel();
  if (bpp == 32) {
    const uint8_t* p = bitmap.Row(y) + 4 * x;
    return {p[2], p[1], p[0], bitmap.HasAlpha() ? p[3] : uint8_t{255}};
  }
  const int index = bpp == 8 ? bitmap.Row(y)[x] : (bitmap.Row(y)[x / 8] >> (7 - x % 8)) & 1;
  const uint8_t* entry = bitmap.Palette() + 4 * index;
  return {entry[2], entry[1], entry[0], 255};
}

// The number of pixels whose colour differs from the bitmap's.
int Mismatches(const CImageBitmap& bitmap, const fwtest::PillowPicture& picture) {
  int mismatches = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::array<uint8_t, 4> want = Expected(bitmap, x, y);
      if (!std::equal(want.begin(), want.end(), picture.At(x, y))) ++mismatches;
    }
  }
  return mismatches;
}

// PSNR of the red, green and blue samples, in dB.
double Psnr(const CImageBitmap& bitmap, const fwtest::PillowPicture& picture) {
  double squares = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::array<uint8_t, 4> want = Expected(bitmap, x, y);
      for (int c = 0; c < 3; ++c) {
        const double d = double(want[c]) - double(picture.At(x, y)[c]);
        squares += d * d;
      }
    }
  }
  const double mse = squares / (3.0 * bitmap.Width() * bitmap.Height());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A 37 x 23 picture of every depth the writers take: natural colours, alpha that runs from 0 to
// 255 with colour under the transparent pixels, random indices into a random colour table.
void MakePicture(CMemBitmap& bitmap, int bpp, bool alpha) {
  constexpr int kWidth = 37, kHeight = 23;
  std::mt19937 random(bpp * 2 + alpha);
  if (bpp == 32) {
    fwtest::FillBitmap(bitmap, fwtest::NaturalPictureRgb(kWidth, kHeight, 3), kWidth, kHeight);
    if (alpha) {
      CMemBitmap withAlpha;
      withAlpha.Create(kWidth, kHeight, 32, true);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          std::copy(bitmap.Row(y) + 4 * x, bitmap.Row(y) + 4 * x + 3, withAlpha.Row(y) + 4 * x);
          withAlpha.Row(y)[4 * x + 3] = uint8_t((x * 255 / (kWidth - 1) + y * 11) % 256);
        }
      }
      bitmap.CopyFrom(withAlpha, 0);
    }
    return;
  }
  bitmap.Create(kWidth, kHeight, bpp, false);
  const int entries = CImageBitmap::PaletteEntries(bpp);
  for (int i = 0; i < 4 * entries; ++i) bitmap.Palette()[i] = uint8_t(random());
  const auto rowBytes = static_cast<int>(CImageBitmap::PixelBytes(kWidth, bpp));
  for (int y = 0; y < kHeight; ++y) {
    for (int i = 0; i < rowBytes; ++i) bitmap.Row(y)[i] = uint8_t(random());
  }
}

TEST_F(WebEncoders, LosslessPicturesComeBackExactly) {
  const struct {
    Format format;
    int bpp;
    bool alpha;
    const char* mode;  // Pillow's mode of the file
  } cases[] = {
      {Format::Png, 32, false, "RGB"},
      {Format::Png, 32, true, "RGBA"},
      {Format::Png, 8, false, "P"},
      {Format::Png, 1, false, "P"},
      {Format::WebpLossless, 32, false, "RGB"},
      {Format::WebpLossless, 32, true, "RGBA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.format)) + " " + std::to_string(c.bpp) +
                 (c.alpha ? " with alpha" : ""));
    CMemBitmap bitmap;
    MakePicture(bitmap, c.bpp, c.alpha);
    ASSERT_EQ(bitmap.HasAlpha(), c.alpha);
    const fwtest::PillowPicture read = RoundTrip(c.format, 100, bitmap, Path("lossless"));
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.mode, c.mode);
    ASSERT_EQ(read.width, bitmap.Width());
    ASSERT_EQ(read.height, bitmap.Height());
    EXPECT_EQ(Mismatches(bitmap, read), 0);
  }
}

// A bottom-up DIB's rows are not where the libraries expect them; the writers copy them.
TEST_F(WebEncoders, BottomUpRowsAreWrittenTopDown) {
  CMemBitmap source;
  MakePicture(source, 32, true);
  const CDibBitmap dib(source);
  ASSERT_LT(dib.Row(1), dib.Row(0));  // what makes this case: rows stored bottom-up
  for (const Format format : {Format::Png, Format::WebpLossless}) {
    const fwtest::PillowPicture read = RoundTrip(format, 100, dib, Path("dib"));
    ASSERT_TRUE(read.read) << Name(format);
    EXPECT_EQ(Mismatches(source, read), 0) << Name(format);
  }
  const fwtest::PillowPicture avif = RoundTrip(Format::Avif, 80, dib, Path("dib.avif"));
  ASSERT_TRUE(avif.read);
  EXPECT_GT(Psnr(source, avif), 30);  // upside down it would be far below
}

// A photograph of the fixtures, loaded by our decoder, through the lossy writers.
TEST_F(WebEncoders, LossyPicturesAtQuality80StayAbove35Decibels) {
  CMemBitmap photo;
  CAutoDecoder().DecodeFile(fwtest::FixturePath("orientation/photo.jpg").c_str(), photo, 32,
                            nullptr);
  ASSERT_EQ(photo.Width(), 256);
  for (const Format format : {Format::Webp, Format::Avif}) {
    SCOPED_TRACE(Name(format));
    const fwtest::PillowPicture read = RoundTrip(format, 80, photo, Path("q80"));
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.mode, "RGB");
    ASSERT_EQ(read.width, 256);
    ASSERT_EQ(read.height, 192);
    EXPECT_GE(Psnr(photo, read), 35.0);
    EXPECT_LT(Psnr(photo, read), 60.0);  // lossy indeed: quality 80 is not lossless

    // The quality reaches the library: a lower one gives a smaller file and a worse picture.
    const fwtest::PillowPicture low = RoundTrip(format, 30, photo, Path("q30"));
    ASSERT_TRUE(low.read);
    EXPECT_LT(fs::file_size(Path("q30")), fs::file_size(Path("q80")));
    EXPECT_LT(Psnr(photo, low), Psnr(photo, read));
  }
}

// Quality is JPEG's scale for all three lossy writers. How faithful each format is at a Quality
// depends on the picture, so the match is measured over real photographs by
// bench/web_quality_calibration.py and bench/thumbnail_bench.sh (on average WebP and AVIF are as
// faithful as the JPEG); here, on the photograph at 80, both come out well under the JPEG's
// size, and still lossy and close to it (PSNR above 35 dB, the lossy test's bound). WebP stays
// lossy at Quality 100, and is lossless, at any Quality, only when asked.
TEST_F(WebEncoders, QualityMeansForWebpAndAvifWhatItMeansForJpeg) {
  CMemBitmap photo;
  CAutoDecoder().DecodeFile(fwtest::FixturePath("orientation/photo.jpg").c_str(), photo, 32,
                            nullptr);
  ASSERT_EQ(photo.Width(), 256);
  const fwtest::PillowPicture jpeg = RoundTrip(Format::Jpeg, 80, photo, Path("q80.jpg"));
  ASSERT_TRUE(jpeg.read);
  for (const Format format : {Format::Webp, Format::Avif}) {
    SCOPED_TRACE(Name(format));
    const fwtest::PillowPicture read = RoundTrip(format, 80, photo, Path("q80"));
    ASSERT_TRUE(read.read);
    EXPECT_LT(fs::file_size(Path("q80")), fs::file_size(Path("q80.jpg")) * 8 / 10);
    EXPECT_GE(Psnr(photo, read), 35.0);
  }

  const fwtest::PillowPicture best = RoundTrip(Format::Webp, 100, photo, Path("q100"));
  ASSERT_TRUE(best.read);
  EXPECT_GT(Mismatches(photo, best), 0);
  EXPECT_GE(Psnr(photo, best), 40.0);
  const fwtest::PillowPicture lossless = RoundTrip(Format::WebpLossless, 30, photo, Path("exact"));
  ASSERT_TRUE(lossless.read);
  EXPECT_EQ(Mismatches(photo, lossless), 0);
  EXPECT_GT(fs::file_size(Path("exact")), fs::file_size(Path("q100")));
}

// Higher Quality never means a coarser quantizer; 100 is AV1's finest, and every Quality stays
// within AV1's range. 0 stands for the default.
TEST(AvifQuality, TheQuantizerFallsAsQualityRises) {
  int previous = CAVIFEncoder::QuantizerForQuality(1);
  EXPECT_LE(previous, 63);
  for (uint32_t quality = 2; quality <= 100; ++quality) {
    const int quantizer = CAVIFEncoder::QuantizerForQuality(quality);
    EXPECT_LE(quantizer, previous) << quality;
    EXPECT_GE(quantizer, 0) << quality;
    previous = quantizer;
  }
  EXPECT_EQ(CAVIFEncoder::QuantizerForQuality(100), 0);
  EXPECT_EQ(CAVIFEncoder::QuantizerForQuality(250), 0);
  EXPECT_EQ(CAVIFEncoder::QuantizerForQuality(0),
            CAVIFEncoder::QuantizerForQuality(CAVIFEncoder::kDefaultQuality));
}

TEST_F(WebEncoders, LossyPicturesKeepAlpha) {
  CMemBitmap bitmap;
  MakePicture(bitmap, 32, true);
  for (const Format format : {Format::Webp, Format::Avif}) {
    SCOPED_TRACE(Name(format));
    const fwtest::PillowPicture read = RoundTrip(format, 80, bitmap, Path("alpha"));
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.mode, "RGBA");
    ASSERT_EQ(read.width, bitmap.Width());
    int worst = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        worst = std::max(worst, std::abs(int(bitmap.Row(y)[4 * x + 3]) - int(read.At(x, y)[3])));
      }
    }
    // Both writers keep alpha losslessly.
    EXPECT_EQ(worst, 0);
  }
}

TEST_F(WebEncoders, ColourProfileIsEmbeddedWhenThePictureHasOne) {
  const std::vector<uint8_t> srgb = fwtest::SrgbProfileFromPillow();
  ASSERT_GT(srgb.size(), 128u);
  // A profile far larger than the picture's own size estimate: the output must make room for
  // it. The padding after the tags is counted in the header's size field, as the format wants.
  std::vector<uint8_t> large = srgb;
  std::mt19937 random(5);
  while (large.size() < 200000) large.push_back(uint8_t(random()));
  const auto size = static_cast<uint32_t>(large.size());
  for (int i = 0; i < 4; ++i) large[i] = uint8_t(size >> (24 - 8 * i));

  for (const Format format : {Format::Png, Format::Webp, Format::Avif}) {
    for (const std::vector<uint8_t>& profile : {srgb, large}) {
      SCOPED_TRACE(std::string(Name(format)) + ", profile of " + std::to_string(profile.size()));
      CMemBitmap bitmap;
      MakePicture(bitmap, 32, false);
      bitmap.SetColorProfile(profile);
      const fwtest::PillowPicture read = RoundTrip(format, 80, bitmap, Path("icc"));
      ASSERT_TRUE(read.read);
      EXPECT_EQ(read.icc, profile);
    }
    // And none without one.
    CMemBitmap plain;
    MakePicture(plain, 32, false);
    const fwtest::PillowPicture read = RoundTrip(format, 80, plain, Path("plain"));
    ASSERT_TRUE(read.read) << Name(format);
    EXPECT_TRUE(read.icc.empty()) << Name(format);
  }
}

}  // namespace
