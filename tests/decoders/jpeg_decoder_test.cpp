// The JPEG decoder against libjpeg driven directly (tests/support/plain_jpeg.h) and against
// Pillow's values recorded once for the corpus CMYK file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "decoders/jpeg_decoder.h"
#include "support/files.h"
#include "support/natural_picture.h"
#include "support/pixels.h"
#include "support/plain_jpeg.h"

namespace {

using fwtest::PlainDecode;
using fwtest::PlainPicture;

std::string FixturePath(const char* name) {
  return fwtest::FixturePath(std::string("jpeg/") + name);
}

std::vector<uint8_t> ReadFixture(const char* name) {
  return fwtest::ReadFileBytes(FixturePath(name));
}

// A memory source that can carry a progress notifier.
class TestSource : public CDataSource {
 public:
  TestSource(const std::vector<uint8_t>& bytes, CProgressListener* notifier = nullptr)
      : CDataSource(notifier) {
    SetBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
    Open("test", static_cast<int32_t>(bytes.size()));
  }
};

// Runs the decoder's own step directly, so that its failure is seen before the framework turns
// it into "Decoder error.".
class BodyDecoder : public CJPEGDecoder {
 public:
  int Decode(CDataSource& source, CImageBitmap& bitmap, int bpp) {
    fw::HeapBlock auxiliary;
    DecodeBody(bitmap, auxiliary, bpp, source);
    return bpp;
  }
  int Decode(const std::vector<uint8_t>& file, CImageBitmap& bitmap, int bpp,
             CProgressListener* notifier = nullptr) {
    TestSource source(file, notifier);
    return Decode(source, bitmap, bpp);
  }
};

// Blue, green, red of every pixel equal the library's own RGB output, and the fourth byte is the
// 0 that Create left.
void ExpectSameAsPlainRgb(const CImageBitmap& bitmap, const std::vector<uint8_t>& file) {
  const PlainPicture plain = PlainDecode(file, JCS_RGB);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), plain.width);
  ASSERT_EQ(bitmap.Height(), plain.height);
  int mismatches = 0;
  for (int y = 0; y < plain.height; ++y) {
    const uint8_t* ours = bitmap.Row(y);
    const uint8_t* theirs = plain.pixels.data() + size_t(y) * plain.width * 3;
    for (int x = 0; x < plain.width; ++x) {
      const uint8_t* p = ours + 4 * x;
      const uint8_t* q = theirs + 3 * x;
      if (p[0] != q[2] || p[1] != q[1] || p[2] != q[0] || p[3] != 0) {
        if (++mismatches <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << int(p[0]) << " " << int(p[1])
                        << " " << int(p[2]) << " " << int(p[3]) << ", library's BGR " << int(q[2])
                        << " " << int(q[1]) << " " << int(q[0]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A picture encoded by the library with the given sampling of the first component (the chroma
// components stay 1x1), optionally progressive.
std::vector<uint8_t> MakeJpeg(int width, int height, int h, int v, bool progressive = false) {
  const std::vector<uint8_t> rgb = fwtest::NaturalPictureRgb(width, height, 7);
  fwtest::PlainEncodeSettings settings;
  settings.quality = 90;
  settings.adjust = [&](jpeg_compress_struct& c) {
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    if (progressive) jpeg_simple_progression(&c);
  };
  return fwtest::PlainEncode(rgb.data(), width, height, 3, JCS_RGB, settings);
}

TEST(JPEGDecoder, ColourPicturesAre32BitWithTheLibrarysColours) {
  // 2x2 and 2x1 sampling take the library's merged upsamplers; odd sizes reach the edge cases.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"hopper.jpg (2x2)", ReadFixture("hopper.jpg")},
      {"2x1, 77 x 51", MakeJpeg(77, 51, 2, 1)},
      {"2x2, 45 x 33", MakeJpeg(45, 33, 2, 2)},
      {"1x1, 40 x 17", MakeJpeg(40, 17, 1, 1)},
      {"progressive 2x2, 61 x 29", MakeJpeg(61, 29, 2, 2, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    for (const int requested : {0, 8, 32}) {
      SCOPED_TRACE("request " + std::to_string(requested));
      CMemBitmap bitmap;
      EXPECT_EQ(BodyDecoder().Decode(c.file, bitmap, requested), 32);
      EXPECT_FALSE(bitmap.HasAlpha());
      ExpectSameAsPlainRgb(bitmap, c.file);
    }
  }
}

TEST(JPEGDecoder, GreyPictureKeepsTheLibrarysValuesAt8And32Bits) {
  const std::vector<uint8_t> file = ReadFixture("hopper_gray.jpg");
  const PlainPicture plain = PlainDecode(file, JCS_GRAYSCALE);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(plain.components, 1);

  CMemBitmap grey;
  EXPECT_EQ(BodyDecoder().Decode(file, grey, 0), 8);
  ASSERT_EQ(grey.BitsPerPixel(), 8);
  ASSERT_EQ(grey.Width(), plain.width);
  ASSERT_EQ(grey.Height(), plain.height);
  for (int y = 0; y < plain.height; ++y) {
    ASSERT_EQ(std::memcmp(grey.Row(y), plain.pixels.data() + size_t(y) * plain.width, plain.width),
              0)
        << "row " << y;
  }

  CMemBitmap colour;
  EXPECT_EQ(BodyDecoder().Decode(file, colour, 32), 32);
  ASSERT_EQ(colour.BitsPerPixel(), 32);
  EXPECT_FALSE(colour.HasAlpha());
  for (int y = 0; y < plain.height; ++y) {
    for (int x = 0; x < plain.width; ++x) {
      const uint8_t v = plain.pixels[size_t(y) * plain.width + x];
      const fwtest::Bgra expected = {v, v, v, 255};
      ASSERT_EQ(fwtest::PixelAt(colour, x, y), expected) << x << "," << y;
    }
  }
}

// CMYK output of the library turned into RGB by the rule: Adobe files store inverted inks.
void ExpectCmykRule(const CImageBitmap& bitmap, const PlainPicture& cmyk) {
  ASSERT_EQ(cmyk.components, 4);
  ASSERT_EQ(bitmap.Width(), cmyk.width);
  ASSERT_EQ(bitmap.Height(), cmyk.height);
  for (int y = 0; y < cmyk.height; ++y) {
    for (int x = 0; x < cmyk.width; ++x) {
      const uint8_t* ink = cmyk.pixels.data() + (size_t(y) * cmyk.width + x) * 4;
      uint8_t rgb[3];
      for (int i = 0; i < 3; ++i) {
        const double product =
            cmyk.sawAdobe ? double(ink[i]) * ink[3] : double(255 - ink[i]) * (255 - ink[3]);
        rgb[i] = static_cast<uint8_t>(std::lround(product / 255.0));
      }
      const fwtest::Bgra expected = {rgb[2], rgb[1], rgb[0], 0};
      ASSERT_EQ(fwtest::PixelAt(bitmap, x, y), expected) << x << "," << y;
    }
  }
}

TEST(JPEGDecoder, CmykAndYcckPicturesAreConvertedToRgb) {
  // The corpus file: YCCK with an Adobe marker.
  const std::vector<uint8_t> adobe = ReadFixture("pil_sample_cmyk.jpg");
  // A plain CMYK file without the Adobe marker, so its inks are stored the normal way round.
  std::vector<uint8_t> inks(31 * 23 * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = uint8_t((i * 37) ^ (i / 4 * 11));
  fwtest::PlainEncodeSettings settings;
  settings.quality = 90;
  settings.adjust = [](jpeg_compress_struct& c) { c.write_Adobe_marker = FALSE; };
  const std::vector<uint8_t> plainCmyk =
      fwtest::PlainEncode(inks.data(), 31, 23, 4, JCS_CMYK, settings);

  for (const auto& [file, isAdobe] : {std::pair{adobe, true}, std::pair{plainCmyk, false}}) {
    SCOPED_TRACE(isAdobe ? "Adobe YCCK" : "CMYK without Adobe marker");
    const PlainPicture cmyk = PlainDecode(file, JCS_CMYK);
    ASSERT_EQ(cmyk.error, "");
    ASSERT_EQ(cmyk.sawAdobe, isAdobe);
    CMemBitmap bitmap;
    EXPECT_EQ(BodyDecoder().Decode(file, bitmap, 0), 32);
    ExpectCmykRule(bitmap, cmyk);
  }

  // Pillow's Image.open(f).convert('RGB') of the corpus file (Pillow 9.4), as red, green, blue
  // means of its 5 x 5 blocks of 20 x 20 pixels. Pillow uses the integer DCT, so small
  // differences are expected; a wrong conversion is off by tens.
  const double kPillowMeans[5][5][3] = {
      {{58.1, 6.2, 9.2}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}},
      {{49.3, 6.3, 8.9}, {50.1, 6.7, 9.1}, {59.1, 6.7, 9.5}, {58.8, 6.9, 9.7}, {35.2, 5.8, 7.8}},
      {{83.3, 8.0, 11.9},
       {87.8, 8.8, 12.7},
       {96.4, 8.5, 12.7},
       {99.2, 9.0, 13.2},
       {64.4, 7.2, 10.3}},
      {{1.0, 4.0, 5.0}, {1.0, 4.0, 4.9}, {1.0, 4.0, 4.9}, {1.0, 4.0, 4.9}, {1.0, 4.0, 5.0}},
      {{1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}, {1.0, 4.0, 5.0}},
  };
  CMemBitmap bitmap;
  BodyDecoder().Decode(adobe, bitmap, 32);
  ASSERT_EQ(bitmap.Width(), 100);
  ASSERT_EQ(bitmap.Height(), 100);
  for (int by = 0; by < 5; ++by) {
    for (int bx = 0; bx < 5; ++bx) {
      double sum[3] = {};
      for (int y = by * 20; y < by * 20 + 20; ++y) {
        for (int x = bx * 20; x < bx * 20 + 20; ++x) {
          const fwtest::Bgra p = fwtest::PixelAt(bitmap, x, y);
          sum[0] += p[2];
          sum[1] += p[1];
          sum[2] += p[0];
        }
      }
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(sum[c] / 400, kPillowMeans[by][bx][c], 1.5)
            << "block " << bx << "," << by << " channel "
            << "RGB"[c];
      }
    }
  }
}

TEST(JPEGDecoder, TruncatedFileDecodesLikeTheLibraryCompletesIt) {
  const std::vector<uint8_t> file = ReadFixture("truncated_jpeg.jpg");
  CMemBitmap bitmap;
  ASSERT_NO_THROW(BodyDecoder().Decode(file, bitmap, 32));
  EXPECT_EQ(bitmap.Width(), 100);
  EXPECT_EQ(bitmap.Height(), 100);
  ExpectSameAsPlainRgb(bitmap, file);
}

// hopper.jpg with a frame header that claims another size.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> file, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = uint8_t(height >> 8);
      file[i + 6] = uint8_t(height);
      file[i + 7] = uint8_t(width >> 8);
      file[i + 8] = uint8_t(width);
      return file;
    }
  }
  ADD_FAILURE() << "no frame header";
  return file;
}

// A progressive file whose second scan has an invalid spectral range: the header reads, and the
// library fails inside jpeg_start_decompress, after the bitmap was created.
std::vector<uint8_t> WithBadSecondScan() {
  std::vector<uint8_t> file = MakeJpeg(64, 48, 2, 2, true);
  int scans = 0;
  for (size_t i = 2; i + 4 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans == 2) {
      const size_t se = i + 5 + 2 * size_t{file[i + 4]} + 1;  // after the component list and Ss
      if (se >= file.size()) break;
      file[se] = 70;  // beyond 63
      return file;
    }
  }
  ADD_FAILURE() << "no second scan";
  return file;
}

TEST(JPEGDecoder, LibraryErrorsReportItsMessageAndTheDecoderStaysUsable) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no frame header", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"garbage after the signature", {0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A}},
      {"cut inside the first segment", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'}},
      {"bad progressive scan", WithBadSecondScan()},
  };
  const std::vector<uint8_t> good = ReadFixture("hopper.jpg");
  BodyDecoder body;
  CJPEGDecoder framed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = PlainDecode(c.file, JCS_RGB).error;
    ASSERT_NE(message, "") << "the library itself must refuse the file";

    CMemBitmap bitmap;
    ClearLastError();
    try {
      body.Decode(c.file, bitmap, 32);
      ADD_FAILURE() << "decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
      EXPECT_EQ(std::string(e.GetText()), "Decoder error: " + message + "\n\n");
      EXPECT_EQ(LastError().code, ERR_UNSUPPORTED_FORMAT);
      EXPECT_EQ(std::string(LastError().text), message + "\n");
    }
    CMemBitmap again;
    body.Decode(good, again, 32);
    ExpectSameAsPlainRgb(again, good);

    // On the load path the framework replaces the cause.
    try {
      framed.DecodeMemory(c.file.data(), c.file.size(), bitmap, 32);
      ADD_FAILURE() << "decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
      EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
      EXPECT_STREQ(LastError().text, "Decoder error.");
    }
    framed.DecodeMemory(good.data(), good.size(), again, 32);
    ExpectSameAsPlainRgb(again, good);
  }
}

TEST(JPEGDecoder, TooManyScansAreRefused) {
  // A grey picture whose every AC coefficient arrives in eleven successive-approximation scans:
  // 1 + 63 x 11 = 694 scans, a valid file that the library itself decodes.
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    script.push_back({1, {0}, k, k, 0, 10});
    for (int al = 9; al >= 0; --al) script.push_back({1, {0}, k, k, al + 1, al});
  }
  fwtest::PlainEncodeSettings settings;
  settings.adjust = [&](jpeg_compress_struct& compress) {
    compress.scan_info = script.data();
    compress.num_scans = static_cast<int>(script.size());
  };
  std::vector<uint8_t> pixels(16 * 16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> file =
      fwtest::PlainEncode(pixels.data(), 16, 16, 1, JCS_GRAYSCALE, settings);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(PlainDecode(file, JCS_GRAYSCALE).error, "");

  CMemBitmap bitmap;
  ClearLastError();
  try {
    BodyDecoder().Decode(file, bitmap, 0);
    FAIL() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
    EXPECT_STREQ(LastError().text, "JPEG file has more than 500 scans\n");
  }
}

TEST(JPEGDecoder, PixelLimitRefusesHugeFramesBeforeDecoding) {
  const std::vector<uint8_t> good = ReadFixture("hopper.jpg");
  const std::vector<uint8_t> huge = WithFrameSize(good, 60000, 60000);
  CJPEGDecoder decoder;
  CMemBitmap bitmap;
  try {
    decoder.DecodeMemory(huge.data(), huge.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
    EXPECT_STREQ(
        e.GetText(),
        "Decoder error: Maximum size for image was exceeded. The picture has more pixels than the "
        "limit of 268435456 (FRAMEWRIGHT_MAX_PIXELS).\n");
  }
  decoder.DecodeMemory(good.data(), good.size(), bitmap, 32);
  ExpectSameAsPlainRgb(bitmap, good);
}

TEST(JPEGDecoder, CoefficientsBeyondTheMemoryBudgetAreRefusedByTheLibrary) {
  // 400 x 400 without chroma subsampling, progressive: the library keeps 3 x 50 x 50 blocks of
  // 128 bytes of coefficients (960 KB) for the whole decode, beside a bitmap of 640 KB that the
  // budget does not count (it is below the large-block threshold).
  const std::vector<uint8_t> file = MakeJpeg(400, 400, 1, 1, true);
  CJPEGDecoder decoder;
  CMemBitmap bitmap;
  {
    const fw::MemoryBudgetScope budget(size_t{900} << 10);
    ClearLastError();
    try {
      decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
      ADD_FAILURE() << "decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
      EXPECT_EQ(std::string(LastError().text),
                "Maximum size for image was exceeded. The picture needs more memory than the "
                "limit of 921600 bytes (FRAMEWRIGHT_MAX_MEMORY).");
    }
    EXPECT_TRUE(budget.Exceeded());
  }
  // With room for them, and without any budget, the same decoder reads the same file.
  {
    const fw::MemoryBudgetScope budget(size_t{1100} << 10);
    decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
    ExpectSameAsPlainRgb(bitmap, file);
  }
  decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
  ExpectSameAsPlainRgb(bitmap, file);
}

class RecordingListener : public CProgressListener {
 public:
  void ProgressTo(double fraction) override {
    calls.push_back(fraction);
    if (throwAt != 0 && calls.size() == throwAt) throw std::runtime_error("cancelled");
  }
  std::vector<double> calls;
  size_t throwAt = 0;
};

TEST(JPEGDecoder, ProgressReachesTheNotifier) {
  const std::vector<uint8_t> progressive = MakeJpeg(64, 200, 2, 2, true);
  for (const bool isProgressive : {false, true}) {
    SCOPED_TRACE(isProgressive ? "progressive" : "baseline");
    RecordingListener listener;
    CMemBitmap bitmap;
    if (isProgressive) {
      BodyDecoder().Decode(progressive, bitmap, 32, &listener);
    } else {
      CJPEGDecoder().DecodeFile(FixturePath("hopper.jpg").c_str(), bitmap, 32, &listener);
    }
    const auto inside = std::count_if(listener.calls.begin(), listener.calls.end(),
                                      [](double f) { return f > 0.0 && f < 1.0; });
    EXPECT_GE(inside, 3);
    EXPECT_TRUE(std::is_sorted(listener.calls.begin(), listener.calls.end()));
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_GE(listener.calls.front(), 0.0);
    EXPECT_LE(listener.calls.back(), 1.0);
  }

  // A notifier that throws stops the decode with its own exception, and the decoder goes on.
  BodyDecoder decoder;
  RecordingListener cancelling;
  cancelling.throwAt = 2;
  CMemBitmap bitmap;
  EXPECT_THROW(decoder.Decode(progressive, bitmap, 32, &cancelling), std::runtime_error);
  EXPECT_EQ(cancelling.calls.size(), 2u);
  decoder.Decode(progressive, bitmap, 32);
  ExpectSameAsPlainRgb(bitmap, progressive);
}

TEST(JPEGDecoder, MeasureSizeReadsOnlyTheHeader) {
  const std::vector<uint8_t> file = ReadFixture("hopper.jpg");
  BodyDecoder decoder;
  int32_t width = 7, height = 7;

  // Everything up to the scan header, with no picture data.
  const uint8_t kStartOfScan[] = {0xFF, 0xDA};
  const auto scan =
      std::search(file.begin() + 2, file.end(), std::begin(kStartOfScan), std::end(kStartOfScan));
  ASSERT_NE(scan, file.end());
  const std::vector<uint8_t> headerOnly(file.begin(), scan + 2 + (scan[2] << 8 | scan[3]));
  // And embedded behind other data, as a PICT file carries it.
  std::vector<uint8_t> embedded(13 + file.size(), 0x55);
  std::copy(file.begin(), file.end(), embedded.begin() + 13);
  const std::vector<uint8_t>* kMeasured[] = {&file, &headerOnly, &embedded};

  for (const std::vector<uint8_t>* bytes : kMeasured) {
    TestSource source(*bytes);
    if (bytes == &embedded) source.TakeBytes(13);
    width = height = 7;
    EXPECT_TRUE(decoder.MeasureSize(source, width, height));
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
  }

  for (const std::vector<uint8_t>& garbage :
       {std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}, std::vector<uint8_t>{'G', 'I', 'F', '8'},
        std::vector<uint8_t>{}}) {
    TestSource source(garbage);
    width = height = 7;
    EXPECT_FALSE(decoder.MeasureSize(source, width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }

  // The object is ready for the next picture, decoding included.
  TestSource source(embedded);
  source.TakeBytes(13);
  CMemBitmap bitmap;
  decoder.Decode(source, bitmap, 0);
  ExpectSameAsPlainRgb(bitmap, file);
}

}  // namespace
