// Every metafile of the corpus renders at the size its header gives, and the drawings of the
// reference files land where they should.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "decoders/auto_decoder.h"
#include "decoders/wmf_decoder.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

struct SizeCase {
  const char* file;
  int32_t width;
  int32_t height;
};

const SizeCase kSizes[] = {
#include "wmf_corpus_sizes.inc"
};

std::string FixturePath(const char* file) {
  return fwtest::FixturePath(std::string("metafile/") + file);
}

// Colours (red, green, blue) at a few places of each drawing: the background, and some filled
// shapes. For drawing.wmf and test.wmf they are libwmf's (wmf2gd 0.2.12 rendering the file at
// this size), in areas of one flat colour; for the others they were read off the rendering once
// and checked by looking at it. The test_mm_* files draw the same "L" and "T" through eight
// mapping modes, so one set of places serves them all.
struct Spot {
  int32_t x, y;
  uint8_t red, green, blue;
};

struct ColourCase {
  const char* file;
  std::vector<Spot> spots;
  bool drawsSomething;
};

const std::vector<Spot> kMappingModeSpots = {
    {700, 5000, 255, 0, 0},       // the stem of the L
    {7000, 700, 255, 0, 0},       // the bar of the T
    {7000, 6000, 255, 255, 173},  // the page colour
};

const ColourCase kColours[] = {
    {"drawing.emf", {{684, 684, 255, 0, 0}, {5, 5, 255, 255, 255}, {684, 2, 0, 0, 0}}, true},
    {"drawing.wmf", {{54, 54, 255, 0, 0}, {3, 100, 255, 255, 255}, {105, 3, 255, 255, 255}}, true},
    // The drawing reaches the picture's edges on every side, though not its window's.
    {"test.wmf",
     {{10, 10, 255, 204, 0},
      {35, 34, 153, 107, 0},
      {41, 55, 255, 204, 0},
      {66, 95, 79, 79, 18},
      {131, 20, 255, 204, 0},
      {66, 0, 153, 107, 0},
      {66, 105, 79, 79, 18},
      {132, 105, 79, 79, 18}},
     true},
    {"test_libuemf_ref.emf",
     {{7000, 9000, 255, 255, 173}, {6441, 3865, 63, 127, 255}, {6570, 4509, 0, 0, 0}},
     true},
    // The same page turned by a world transform: the blue boxes move, the corner is unpainted.
    {"test_libuemf_ref30.emf",
     {{4000, 8000, 255, 255, 173}, {11800, 7500, 255, 255, 255}, {5580, 4080, 63, 127, 255}},
     true},
    {"test_libuemf_ref.wmf",
     {{510, 300, 139, 0, 0}, {900, 700, 255, 255, 173}, {20, 155, 139, 0, 0}},
     true},
    // Only EMF+ records (inside comments), which a plain metafile player does not draw.
    {"test_libuemf_p_ref.emf", {{7000, 5000, 255, 255, 255}}, false},
    {"test_mm_anisotropic_ref.emf", kMappingModeSpots, true},
    {"test_mm_hienglish_ref.emf", kMappingModeSpots, true},
    {"test_mm_himetric_ref.emf", kMappingModeSpots, true},
    {"test_mm_isotropic_ref.emf", kMappingModeSpots, true},
    {"test_mm_loenglish_ref.emf", kMappingModeSpots, true},
    {"test_mm_lometric_ref.emf", kMappingModeSpots, true},
    {"test_mm_text_ref.emf", kMappingModeSpots, true},
    {"test_mm_twips_ref.emf", kMappingModeSpots, true},
};

const SizeCase& SizeOf(const std::string& file) {
  for (const SizeCase& c : kSizes) {
    if (file == c.file) return c;
  }
  throw std::runtime_error("no size recorded for " + file);
}

bool AnyPixelNotWhite(const CImageBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.Row(y);
    for (int32_t x = 0; x < 4 * bitmap.Width(); x += 4) {
      if (row[x] != 255 || row[x + 1] != 255 || row[x + 2] != 255) return true;
    }
  }
  return false;
}

class WmfCorpus : public ::testing::TestWithParam<ColourCase> {};

TEST_P(WmfCorpus, RendersAtTheHeaderSizeWithItsDrawing) {
  const ColourCase& c = GetParam();
  const SizeCase& size = SizeOf(c.file);
  CWMFDecoder decoder;
  CMemBitmap bitmap;
  decoder.DecodeFile(FixturePath(c.file).c_str(), bitmap, 32);
  ASSERT_EQ(bitmap.Width(), size.width);
  ASSERT_EQ(bitmap.Height(), size.height);
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_TRUE(bitmap.HasAlpha());
  for (const Spot& s : c.spots) {
    const fwtest::Bgra p = fwtest::PixelAt(bitmap, s.x, s.y);
    EXPECT_EQ(p, (fwtest::Bgra{s.blue, s.green, s.red, 255})) << "at " << s.x << ", " << s.y;
  }
  EXPECT_EQ(AnyPixelNotWhite(bitmap), c.drawsSomething);
}

INSTANTIATE_TEST_SUITE_P(Files, WmfCorpus, ::testing::ValuesIn(kColours),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                           return fwtest::TestNameOf(info.param.file);
                         });

// drawing.wmf draws a circle partly outside the window it sets; the picture is the circle's own
// box, as the platform and libwmf show it.
TEST(WmfCorpusDrawing, ShowsTheWholeCircle) {
  CWMFDecoder decoder;
  CMemBitmap bitmap;
  decoder.DecodeFile(FixturePath("drawing.wmf").c_str(), bitmap, 32);
  ASSERT_EQ(bitmap.Width(), 109);
  ASSERT_EQ(bitmap.Height(), 109);
  const auto ink = [&](int32_t x, int32_t y) {
    const fwtest::Bgra p = fwtest::PixelAt(bitmap, x, y);
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
  };
  // It touches all four sides at their middles, as libwmf's rendering at this size does, and
  // leaves the corners white.
  EXPECT_TRUE(ink(54, 0));
  EXPECT_TRUE(ink(54, 108));
  EXPECT_TRUE(ink(0, 54));
  EXPECT_TRUE(ink(108, 54));
  for (const auto& [x, y] : {std::pair{2, 2}, {106, 2}, {2, 106}, {106, 106}}) {
    EXPECT_FALSE(ink(x, y)) << x << ", " << y;
  }
  // Its area is the disc's, pi * 54.5^2 = 9331 pixels, within half a pixel all along its
  // circumference (pi * 109 / 2 = 171 pixels).
  int count = 0;
  for (int32_t y = 0; y < 109; ++y) {
    for (int32_t x = 0; x < 109; ++x) count += ink(x, y) ? 1 : 0;
  }
  EXPECT_NEAR(count, 9331, 171);
}

TEST(WmfCorpusInfo, ReadFileInfoReportsEachSize) {
  for (const SizeCase& c : kSizes) {
    CAutoDecoder decoder;
    int32_t width = -1, height = -1, bitRate = -1, mediaType = -1;
    double duration = -1;
    decoder.ReadFileInfo(FixturePath(c.file).c_str(), width, height, duration, bitRate, mediaType);
    EXPECT_EQ(width, c.width) << c.file;
    EXPECT_EQ(height, c.height) << c.file;
    EXPECT_EQ(mediaType, 1) << c.file;
  }
}

TEST(WmfCorpusInfo, EveryFixtureHasAColourCase) {
  for (const SizeCase& c : kSizes) {
    bool found = false;
    for (const ColourCase& colour : kColours) found = found || std::string(colour.file) == c.file;
    EXPECT_TRUE(found) << c.file;
  }
}

}  // namespace
