// The GIF decoder: the files of tests/fixtures/gif against the decodes of Pillow or ImageMagick
// recorded once (tests/fixtures/gif/make_expected.py), and GIFs written here with giflib's
// encoder, whose expectations follow from the indices written.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
#include "decoders/gif_decoder.h"
#include "decoders/mem_source.h"
#include "gif_corpus_case.h"
#include "support/body_decoder.h"
#include "support/pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;

using BodyDecoder = fwtest::BodyDecoder<CGIFDecoder>;

using gifcorpus::CorpusCase;
using gifcorpus::FixturePath;
using gifcorpus::IndexChecksum;
using gifcorpus::kRefused;

class GifCorpus : public ::testing::TestWithParam<CorpusCase> {};

// What measuring the bytes of a GIF file reports, width by height.
std::pair<int32_t, int32_t> MeasuredSize(const Bytes& file) {
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  int32_t width = -1, height = -1;
  CGIFDecoder().MeasureSize(source, width, height);
  return {width, height};
}

TEST_P(GifCorpus, MeasuresThePictureSize) {
  const CorpusCase& c = GetParam();
  CFileSource source;
  ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
  int32_t width = -1, height = -1;
  ASSERT_NO_THROW(CGIFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

TEST_P(GifCorpus, DecodesToTheRecordedFirstImage) {
  const CorpusCase& c = GetParam();
  for (const int request : {0, 32}) {
    CFileSource source;
    ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
    CMemBitmap bitmap;
    if (c.outcome == kRefused) {
      try {
        BodyDecoder().Decode(source, bitmap, request);
        ADD_FAILURE() << "decoded at request " << request << "; expected: " << c.why;
      } catch (const CTextException& e) {
        EXPECT_EQ(e.GetCode(), c.code) << e.GetText();
      }
      continue;
    }
    ASSERT_NO_THROW(BodyDecoder().Decode(source, bitmap, request)) << c.why;
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    if (request == 0) {
      ASSERT_EQ(bitmap.BitsPerPixel(), 8);
      EXPECT_FALSE(bitmap.HasAlpha());
      EXPECT_EQ(IndexChecksum(bitmap), c.indexCrc) << "expectation: " << c.why;
    } else {
      ASSERT_EQ(bitmap.BitsPerPixel(), 32);
      EXPECT_EQ(bitmap.HasAlpha(), c.alpha);
      EXPECT_EQ(gifcorpus::BgraChecksum(bitmap), c.crc32) << "expectation: " << c.why;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, GifCorpus, ::testing::ValuesIn(gifcorpus::kCases),
                         gifcorpus::CaseName);

// ---- GIFs written with giflib ----

int Collect(GifFileType* gif, const GifByteType* data, int length) {
  auto& out = *static_cast<Bytes*>(gif->UserData);
  out.insert(out.end(), data, data + length);
  return length;
}

// Colour map entry i of a map numbered `seed`: distinct for every entry and map.
GifColorType Colour(int seed, int i) {
  return {static_cast<GifByteType>(seed * 40 + i * 3), static_cast<GifByteType>(255 - i * 7),
          static_cast<GifByteType>(seed * 90 + i)};
}

struct Frame {
  int left, top, width, height;
  bool interlaced;
  int localMapSeed;      // 0: no local map
  int transparentIndex;  // -1: no graphics control extension
  int (*index)(int x, int y);
};

// A 16-colour GIF of the given screen, background index and frames.
Bytes WriteGif(int width, int height, int background, const std::vector<Frame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Collect, &error);
  if (gif == nullptr) return {};
  EGifSetGifVersion(gif, true);
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = Colour(1, i);
  ColorMapObject* global = GifMakeMapObject(16, colours);
  bool ok = EGifPutScreenDesc(gif, width, height, 4, background, global) == GIF_OK;
  for (const Frame& f : frames) {
    if (f.transparentIndex >= 0) {
      const GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(f.transparentIndex)};
      ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ColorMapObject* local = nullptr;
    if (f.localMapSeed != 0) {
      for (int i = 0; i < 16; ++i) colours[i] = Colour(f.localMapSeed, i);
      local = GifMakeMapObject(16, colours);
    }
    ok = ok &&
         EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
    GifFreeMapObject(local);
    // An interlaced image is written in the order of its four passes.
    std::vector<int> order;
    if (f.interlaced) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < f.height; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (const int y : order) {
      for (int x = 0; x < f.width; ++x) line[x] = static_cast<GifPixelType>(f.index(x, y));
      ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(global);
  return ok ? out : Bytes{};
}

int Diagonal(int x, int y) {
  return (x * 7 + y * 3) % 16;
}

fwtest::Bgra AsPixel(GifColorType c) {
  return {c.Blue, c.Green, c.Red, 255};
}

TEST(GifWritten, InterlacedAndPlainTwinsGiveTheSamePicture) {
  // 13 x 11: every pass of the interlace holds rows.
  const Bytes plain = WriteGif(13, 11, 0, {{0, 0, 13, 11, false, 0, -1, Diagonal}});
  const Bytes interlaced = WriteGif(13, 11, 0, {{0, 0, 13, 11, true, 0, -1, Diagonal}});
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(interlaced.empty());
  ASSERT_NE(plain, interlaced);
  for (const int request : {0, 32}) {
    CMemBitmap fromPlain, fromInterlaced;
    ASSERT_NO_THROW(BodyDecoder().Decode(plain, fromPlain, request));
    ASSERT_NO_THROW(BodyDecoder().Decode(interlaced, fromInterlaced, request));
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        if (request == 0) {
          ASSERT_EQ(fromPlain.Row(y)[x], Diagonal(x, y)) << x << "," << y;
          ASSERT_EQ(fromInterlaced.Row(y)[x], Diagonal(x, y)) << x << "," << y;
        } else {
          const fwtest::Bgra expected = AsPixel(Colour(1, Diagonal(x, y)));
          ASSERT_EQ(fwtest::PixelAt(fromPlain, x, y), expected) << x << "," << y;
          ASSERT_EQ(fwtest::PixelAt(fromInterlaced, x, y), expected) << x << "," << y;
        }
      }
    }
  }
}

struct FirstImageCase {
  const char* name;
  int firstMapSeed;  // 0: the first image has no local map, the global one applies
  int transparent;   // the first image's transparent index, -1 for none
};

class GifFirstImage : public ::testing::TestWithParam<FirstImageCase> {};

int Checker(int x, int y) {
  return (x + y) % 4;
}

int Upper(int x, int y) {
  return 8 + (x + 2 * y) % 8;
}

// Screen 12 x 10, covered by the first image (indices 0-3); a second, interlaced image with a
// local map of its own covers 5 x 4 pixels at (3, 2) and must not show, nor its map. The first
// image's transparent index gives alpha 0 at 32 bits, and the alpha flag only when a pixel uses
// it; the 8-bit result keeps an opaque colour table.
TEST_P(GifFirstImage, OnlyTheFirstImageShows) {
  const FirstImageCase& c = GetParam();
  const Bytes file = WriteGif(12, 10, 5,
                              {{0, 0, 12, 10, false, c.firstMapSeed, c.transparent, Checker},
                               {3, 2, 5, 4, true, 3, -1, Upper}});
  ASSERT_FALSE(file.empty());
  const int seed = c.firstMapSeed != 0 ? c.firstMapSeed : 1;

  CMemBitmap indices;
  ASSERT_EQ(BodyDecoder().Decode(file, indices, 0), 8);
  ASSERT_EQ(indices.BitsPerPixel(), 8);
  EXPECT_FALSE(indices.HasAlpha());
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = indices.Palette() + 4 * i;
    EXPECT_EQ((fwtest::Bgra{entry[0], entry[1], entry[2], entry[3]}), AsPixel(Colour(seed, i)))
        << "entry " << i;
  }
  CMemBitmap colours;
  ASSERT_EQ(BodyDecoder().Decode(file, colours, 32), 32);
  ASSERT_EQ(colours.BitsPerPixel(), 32);
  EXPECT_EQ(colours.HasAlpha(), c.transparent >= 0 && c.transparent < 4);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      const int index = Checker(x, y);
      ASSERT_EQ(indices.Row(y)[x], index) << x << "," << y;
      fwtest::Bgra expected = AsPixel(Colour(seed, index));
      if (index == c.transparent) expected[3] = 0;
      ASSERT_EQ(fwtest::PixelAt(colours, x, y), expected) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifFirstImage,
                         ::testing::Values(FirstImageCase{"GlobalMap", 0, -1},
                                           FirstImageCase{"LocalMap", 2, -1},
                                           FirstImageCase{"TransparentIndex", 2, 1},
                                           FirstImageCase{"UnusedTransparentIndex", 0, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pillow and ImageMagick refuse a GIF without an image, and one whose picture has no pixels (a
// screen of 0 x 0 and an image 0 pixels wide); measuring still gives the size.
TEST(GifWritten, AFileWithoutAPictureIsRefused) {
  struct Case {
    Bytes file;
    const char* text;
    int32_t width, height;
  } cases[] = {
      {WriteGif(12, 10, 0, {}), "Decoder error: GIF data hold no image.\n", 12, 10},
      // Written by hand: giflib's encoder cannot write an image 0 pixels wide. A two-colour
      // global table, the image descriptor, LZW code size 2 with a clear and an end code.
      {{'G',  'I',  'F',  '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0,    0, 0xFF,
        0xFF, 0xFF, 0x2C, 0,   0,   0,   0, 0, 0, 3, 0,    0, 2, 1, 0x2C, 0, 0x3B},
       "Decoder error: GIF picture has no pixels.\n",
       0,
       3},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.text;
    CMemBitmap bitmap;
    try {
      BodyDecoder().Decode(c.file, bitmap, 32);
      ADD_FAILURE() << "decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_DAMAGED_FORMAT);
      EXPECT_STREQ(e.GetText(), c.text);
    }
    EXPECT_EQ(MeasuredSize(c.file), std::make_pair(c.width, c.height));
  }
}

// The pixel limit (2^28 by default) holds the picture before anything is allocated: a screen
// beyond it, and a 1 x 1 screen grown for a 2 x 2 image at (65000, 65000) to 65002 x 65002.
// Measuring reports those sizes.
TEST(GifWritten, APictureBeyondThePixelLimitIsRefused) {
  const auto dot = [](int, int) { return 1; };
  struct Case {
    Bytes file;
    int32_t width, height;
  } cases[] = {{WriteGif(20000, 20000, 0, {{0, 0, 1, 1, false, 0, -1, dot}}), 20000, 20000},
               {WriteGif(1, 1, 0, {{65000, 65000, 2, 2, false, 0, -1, dot}}), 65002, 65002}};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty());
    CMemBitmap bitmap;
    try {
      BodyDecoder().Decode(c.file, bitmap, 32);
      ADD_FAILURE() << "decoded " << c.width;
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE) << e.GetText();
    }
    EXPECT_EQ(MeasuredSize(c.file), std::make_pair(c.width, c.height));
  }
}

TEST(GifWritten, TheEndOfTheInputInsideAnImageFails) {
  const Bytes file = WriteGif(12, 10, 0, {{0, 0, 12, 10, false, 0, -1, Diagonal}});
  ASSERT_GT(file.size(), 40u);
  const Bytes cut(file.begin(), file.end() - 8);
  CMemBitmap bitmap;
  try {
    BodyDecoder().Decode(cut, bitmap, 0);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE) << e.GetText();
  }
  // Through the framework it is a "Decoder error." like any other.
  try {
    CGIFDecoder().DecodeMemory(cut.data(), cut.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
    EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
  }
}

TEST(GifMeasure, DataGiflibCannotOpenAreRefusedUnderCode1) {
  const Bytes notGif = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I'};
  const Bytes cutHeader = {'G', 'I', 'F', '8', '9', 'a', 20, 0};
  for (const Bytes& file : {notGif, cutHeader}) {
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    int32_t width = -1, height = -1;
    try {
      CGIFDecoder().MeasureSize(source, width, height);
      ADD_FAILURE() << "measured " << width << " x " << height;
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_DAMAGED_FORMAT) << e.GetText();
    }
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

}  // namespace
