// The JPEG encoder against libjpeg driven directly (tests/support/plain_jpeg.h) with the same
// settings, fed with red, green, blue rows copied out of the bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "encoders/jpeg_encoder.h"
#include "encoders/mem_sink.h"
#include "support/natural_picture.h"
#include "support/plain_jpeg.h"

namespace {

// Encoder settings, copied field by field into the reference encoder's settings so both sides
// encode the same way.
struct Settings {
  int quality;
  bool optimize;
  int smoothing;
};

void Configure(CJPEGEncoder& encoder, const Settings& s) {
  encoder.SetQuality(s.quality);
  encoder.SetOptimize(s.optimize);
  encoder.SetSmoothing(s.smoothing);
}

std::vector<uint8_t> EncodeToMemory(CJPEGEncoder& encoder, const CImageBitmap& bitmap) {
  encoder.EncodeToMemory("test", bitmap);
  return std::vector<uint8_t>(encoder.GetMemData(), encoder.GetMemData() + encoder.GetMemSize());
}

// Reference bytes: the same buffer given to libjpeg as three-component JCS_RGB rows.
std::vector<uint8_t> PlainEncode(const std::vector<uint8_t>& rgb, int width, int height,
                                 const Settings& s) {
  fwtest::PlainEncodeSettings settings;
  settings.quality = s.quality;
  settings.optimize = s.optimize;
  settings.smoothing = s.smoothing;
  return fwtest::PlainEncode(rgb.data(), width, height, 3, JCS_RGB, settings);
}

TEST(JPEGEncoder, BytesEqualTheLibraryFedWithRgbRows) {
  // Quality runs from 0 to 100, with optimization on and off and smoothing from 0 to 100, each
  // compared byte for byte.
  const Settings cases[] = {
      {0, false, 0},   {95, false, 0}, {100, true, 0},
      {30, false, 40}, {75, true, 10}, {1, true, 100},
  };
  const int width = 67, height = 45;  // partial blocks at the right and bottom edges
  const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(width, height);
  CMemBitmap bitmap;
  fwtest::FillBitmap(bitmap, rgb, width, height);
  for (const Settings& s : cases) {
    SCOPED_TRACE("quality " + std::to_string(s.quality) + " optimize " +
                 std::to_string(s.optimize) + " smoothing " + std::to_string(s.smoothing));
    CJPEGEncoder encoder;
    Configure(encoder, s);
    const std::vector<uint8_t> expected = PlainEncode(rgb, width, height, s);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(EncodeToMemory(encoder, bitmap), expected);
  }

  // Quality 0 is the library's default, 75.
  CJPEGEncoder byDefault, seventyFive;
  seventyFive.SetQuality(75);
  EXPECT_EQ(EncodeToMemory(byDefault, bitmap), EncodeToMemory(seventyFive, bitmap));
}

TEST(JPEGEncoder, AlphaBytesDoNotChangeTheOutput) {
  const int width = 40, height = 24;
  const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(width, height, 3);
  CMemBitmap opaque, varied;
  fwtest::FillBitmap(opaque, rgb, width, height, 255);
  fwtest::FillBitmap(varied, rgb, width, height, 0);
  for (int y = 0; y < height; ++y) {
    // Only the fourth byte of each pixel differs from the opaque bitmap; the files must match, so
    // the encoder may read only the three colour bytes.
    for (int x = 0; x < width; ++x) varied.Row(y)[4 * x + 3] = uint8_t(x * 7 + y * 13);
  }
  CJPEGEncoder encoder;
  encoder.SetQuality(90);
  EXPECT_EQ(EncodeToMemory(encoder, varied), EncodeToMemory(encoder, opaque));
}

// The marker codes of the segments before the first scan.
std::vector<uint8_t> MarkersBeforeScan(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> markers;
  // Scanning starts after the start-of-image bytes FF D8 and stops at the start-of-scan marker DA,
  // after which entropy-coded data follows, at a byte that is not FF, or when fewer than 4 bytes
  // remain.
  size_t i = 2;
  while (i + 4 <= file.size() && file[i] == 0xFF) {
    markers.push_back(file[i + 1]);
    if (file[i + 1] == 0xDA) break;
    // The big-endian length after the marker counts itself but not the marker, so an APP0 segment
    // of length 16 at offset 2 puts the next marker at 20.
    i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3]);
  }
  return markers;
}

TEST(JPEGEncoder, WritesBaselineJfifCloseToTheInput) {
  const int width = 320, height = 200;
  const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(width, height, 11);
  CMemBitmap bitmap;
  fwtest::FillBitmap(bitmap, rgb, width, height);
  CJPEGEncoder encoder;
  encoder.SetQuality(95);
  const std::vector<uint8_t> file = EncodeToMemory(encoder, bitmap);

  ASSERT_GE(file.size(), 20u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
  // Bytes 6 to 10 are the identifier inside APP0, after FF D8, FF E0 and the two-byte length.
  EXPECT_EQ(std::string(file.begin() + 6, file.begin() + 11), std::string("JFIF\0", 5));
  const std::vector<uint8_t> markers = MarkersBeforeScan(file);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers.front(), 0xE0) << "JFIF APP0 first";
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "one baseline frame";
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC2), 0) << "not progressive";
  EXPECT_EQ(markers.back(), 0xDA);
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);

  // Decoded by the library, the picture is the input, top row first.
  const fwtest::PlainPicture decoded = fwtest::PlainDecode(file, JCS_RGB, true);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.width, width);
  ASSERT_EQ(decoded.height, height);
  double squares = 0;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const double d = double(decoded.pixels[i]) - rgb[i];
    squares += d * d;
  }
  // PSNR is 10 log10 of 255 squared over the mean squared error; an exact copy gives infinity,
  // which also passes.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / double(rgb.size())));
  EXPECT_GT(psnr, 40.0);
}

TEST(JPEGEncoder, SinkOverflowPassesTheSinksExceptionAndTheEncoderRecovers) {
  // Noise in a column two pixels wide: every 16 x 16 block holds 2 x 16 pixels of noise repeated
  // to the edge, so the file takes far more bytes per pixel than the bitmap.
  const int width = 2, height = 4000;
  std::vector<uint8_t> noise(size_t(width) * height * 3);
  std::mt19937 random(5);
  for (uint8_t& byte : noise) byte = uint8_t(random());
  CMemBitmap bitmap;
  fwtest::FillBitmap(bitmap, noise, width, height);
  const Settings best{100, false, 0};
  const std::vector<uint8_t> expected = PlainEncode(noise, width, height, best);
  // The library's own file must exceed the estimate, so encoding into an estimate-sized buffer
  // overflows.
  ASSERT_GT(int64_t(expected.size()), CImageEncoder::EstimateOutputSize(bitmap))
      << "the case needs a file larger than the estimate";

  const int width2 = 24, height2 = 16;
  const std::vector<uint8_t> small = fwtest::NaturalPictureRgb(width2, height2);
  CMemBitmap smallBitmap;
  fwtest::FillBitmap(smallBitmap, small, width2, height2);
  const std::vector<uint8_t> smallExpected = PlainEncode(small, width2, height2, best);

  // The buffer sizes: the estimate; less than one 8192-byte buffer of the library; enough for all
  // full buffers but not for the rest written at the end.
  const int64_t atTheEnd = int64_t(expected.size()) - int64_t(expected.size() % 8192);
  ASSERT_NE(expected.size() % 8192, 0u);
  // Capacity 0 stands for EncodeToMemory, whose buffer is sized by the estimate.
  const int64_t capacities[] = {0, 5000, atTheEnd};
  CJPEGEncoder encoder;
  Configure(encoder, best);
  for (const int64_t capacity : capacities) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    SetLastError(ERR_DAMAGED_FORMAT, 7, "an earlier load's cause");
    try {
      if (capacity == 0) {
        encoder.EncodeToMemory("estimate", bitmap);
      } else {
        CMemSink sink;
        // Open returns 0 when the sink is ready.
        ASSERT_EQ(sink.Open("small", capacity), 0);
        encoder.Encode(bitmap, sink);
      }
      ADD_FAILURE() << "encoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE);
      EXPECT_STREQ(e.GetText(), "Buffer overflow while encoding.\n");
    }
    // Recorded like every other failure, replacing the earlier cause.
    EXPECT_EQ(LastError().code, ERR_END_OF_FILE);
    EXPECT_STREQ(LastError().text, "Buffer overflow while encoding.\n");
    // After each aborted encoding the same encoder must still produce the library's exact bytes,
    // so nothing from the failed run carries over.
    EXPECT_EQ(EncodeToMemory(encoder, smallBitmap), smallExpected);
  }
}

TEST(JPEGEncoder, RefusesWhatItCannotWriteAndStaysUsable) {
  CMemBitmap small;
  const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(9, 9);
  fwtest::FillBitmap(small, rgb, 9, 9);
  const std::vector<uint8_t> smallExpected = PlainEncode(rgb, 9, 9, {0, false, 0});
  CJPEGEncoder encoder;

  for (const int bpp : {1, 8}) {
    CMemBitmap bitmap;
    bitmap.Create(4, 4, bpp, false);
    // Cleared first, so the text read below can only come from this failure.
    ClearLastError();
    try {
      encoder.EncodeToMemory("depth", bitmap);
      ADD_FAILURE() << bpp << " bits encoded";
    } catch (const CTextException& e) {
      const std::string text = "JPEG encoder: only 32-bit bitmaps can be written, this one has " +
                               std::to_string(bpp) + " bits.";
      EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
      EXPECT_EQ(std::string(e.GetText()), "Decoder error: " + text + "\n");
      // The recorded text is the bare message; the exception adds the "Decoder error: " prefix and
      // a newline.
      EXPECT_EQ(std::string(LastError().text), text);
    }
  }

  // Sizes the library itself refuses, with its own message.
  for (const auto& [width, height] : {std::pair{65501, 1}, std::pair{0, 5}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    std::string message;
    // Three extra bytes keep the buffer non-empty, so data() points to storage even when the width
    // is 0.
    const std::vector<uint8_t> pixels(size_t(width) * height * 3 + 3);
    fwtest::PlainEncodeSettings settings;
    ASSERT_TRUE(
        fwtest::PlainEncode(pixels.data(), width, height, 3, JCS_RGB, settings, &message).empty());
    ASSERT_NE(message, "");
    CMemBitmap bitmap;
    bitmap.Create(width, height, 32, false);
    try {
      encoder.EncodeToMemory("size", bitmap);
      ADD_FAILURE() << "encoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
      // The library's message is recorded with one trailing newline, and the exception text adds
      // the prefix and a second newline.
      EXPECT_EQ(std::string(e.GetText()), "Decoder error: " + message + "\n\n");
      EXPECT_EQ(std::string(LastError().text), message + "\n");
    }
    // After a library refusal the encoder must still encode the small picture exactly.
    EXPECT_EQ(EncodeToMemory(encoder, small), smallExpected);
  }
}

}  // namespace
