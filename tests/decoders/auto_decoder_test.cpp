#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

std::filesystem::path Scratch() {
  static const auto dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("fw-auto-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto path = Scratch() / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path.string();
}

struct LoadResult {
  int code = 0;            // the exception's code; 0 when the load succeeded
  std::string thrown;      // the exception's text
  LastErrorRecord record;  // the last-error record after the load
};

LoadResult Load(const std::string& path, CAutoDecoder& decoder) {
  CMemBitmap bitmap;
  LoadResult result;
  ClearLastError();
  try {
    decoder.DecodeFile(path.c_str(), bitmap, 32);
  } catch (const CTextException& e) {
    result.code = e.GetCode();
    result.thrown = e.GetText();
  }
  result.record = LastError();
  return result;
}

LoadResult Load(const std::string& path) {
  CAutoDecoder decoder;
  return Load(path, decoder);
}

// ReadFileInfo measures the file as a picture of the given size.
void ExpectMeasuredPicture(const std::string& path, int32_t expectedWidth, int32_t expectedHeight) {
  CAutoDecoder decoder;
  int32_t width = 0, height = 0, bitRate, mediaType;
  double duration;
  decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
  EXPECT_EQ(width, expectedWidth) << path;
  EXPECT_EQ(height, expectedHeight) << path;
  EXPECT_EQ(mediaType, 1) << path;
}

const std::string kLzwNotice =
    "This image is decoded using LZW algorithm which requires patent from Unisys. If you have "
    "such patent, please contact us on support@tessarine.example.";

const std::vector<uint8_t> kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};

TEST(AutoDecoder, CausesReachTheLastErrorRecord) {
  const std::vector<uint8_t> unknown = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  struct Case {
    std::string path;
    int code;
    std::string text;
  } cases[] = {
      {WriteFile("tiny.gif", kGif), ERR_DETAILED, kLzwNotice},
      // Named as a metafile, so the metafile decoder refuses it, and the framework's rule turns
      // its refusal into the plain decoder error.
      {WriteFile("drawing.wmf", unknown), ERR_INVALID_DATA, "Decoder error."},
      {WriteFile("notes.txt", unknown), ERR_UNRECOGNIZED_TYPE, "Unknown file type."},
      {(Scratch() / "missing.bmp").string(), ERR_FILE_NOT_FOUND,
       "Opening " + (Scratch() / "missing.bmp").string() + " failed"},
  };
  for (const Case& c : cases) {
    const LoadResult r = Load(c.path);
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(r.thrown, "Decoder error: " + c.text + "\n") << c.path;
    EXPECT_EQ(r.record.code, c.code) << c.path;
    EXPECT_EQ(std::string(r.record.text), c.text) << c.path;
  }
}

TEST(AutoDecoder, DecoderFailuresBecomeDecoderErrorButMeasuringSaysCodeEight) {
  // A BMP whose info header claims 20 bytes, a size no version of the format has.
  const std::string path =
      WriteFile("odd_header.bmp", fwtest::MakeBmp({.headerSize = 20}, {}, {}, {0, 0, 0, 0}));
  const LoadResult r = Load(path);
  EXPECT_EQ(r.code, ERR_INVALID_DATA);
  EXPECT_EQ(r.thrown, "Decoder error: Decoder error.\n");
  EXPECT_EQ(r.record.code, ERR_INVALID_DATA);
  EXPECT_STREQ(r.record.text, "Decoder error.");

  CAutoDecoder decoder;
  int32_t width = 7, height = 7, bitRate = 7, mediaType = 7;
  double duration = 7;
  try {
    decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
    FAIL() << "measuring a damaged header must fail";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNRECOGNIZED_TYPE);
    EXPECT_EQ(std::string(e.GetText()), "Decoder error: Opening " + path + " failed\n");
  }
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(mediaType, 0);
}

TEST(AutoDecoder, MeasuringRefusesWhatDecodingRefuses) {
  const std::string path =
      WriteFile("negative-width.bmp", fwtest::MakeBmp({.width = -5}, {}, {}, {0, 0, 0, 0}));
  CAutoDecoder decoder;
  int32_t width, height, bitRate, mediaType;
  double duration;
  EXPECT_THROW(decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType),
               CTextException);
  EXPECT_EQ(mediaType, 0);
  EXPECT_EQ(Load(path).code, ERR_INVALID_DATA);
}

TEST(AutoDecoder, ThePixelLimitKeepsItsOwnCode) {
  const LoadResult r =
      Load(WriteFile("huge.bmp", fwtest::MakeBmp({.width = 30000, .height = 30000}, {}, {}, {})));
  EXPECT_EQ(r.code, ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(r.record.code, ERR_IMAGE_TOO_LARGE);
  EXPECT_STREQ(r.record.text,
               "Maximum size for image was exceeded. The picture has more pixels than the limit of "
               "268435456 (FRAMEWRIGHT_MAX_PIXELS).");
}

TEST(AutoDecoder, MeasuresWithoutDecoding) {
  // Pixel data missing altogether: measuring reads the headers only.
  const std::string path =
      WriteFile("headers-only.bmp", fwtest::MakeBmp({.width = 640, .height = -480}, {}, {}, {}));
  CAutoDecoder decoder;
  int32_t width, height, bitRate, mediaType;
  double duration;
  decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(mediaType, 1);
  EXPECT_EQ(bitRate, 0);
  EXPECT_EQ(duration, 0.0);
  EXPECT_EQ(Load(path).code, ERR_INVALID_DATA);  // while decoding it fails
}

TEST(AutoDecoder, JPEGAndPNGGoToTheirDecoders) {
  // A damaged JPEG or PNG fails inside its decoder ("Decoder error."), and measures 0 x 0
  // without failing; good files of both are covered by their own tests.
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1};
  for (const std::string& path : {WriteFile("header.jpg", jpeg), WriteFile("header.png", png)}) {
    EXPECT_EQ(Load(path).code, ERR_INVALID_DATA) << path;
    CAutoDecoder decoder;
    int32_t width = 9, height = 9, bitRate, mediaType;
    double duration;
    decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(mediaType, 1);
  }
  CMemBitmap bitmap;
  CAutoDecoder decoder;
  decoder.DecodeFile(fwtest::FixturePath("png/basn2c08.png").c_str(), bitmap, 32);
  EXPECT_EQ(bitmap.Width(), 32);
  EXPECT_EQ(decoder.MediaType(), 1);
}

TEST(AutoDecoder, EveryPictureFormatReachesItsDecoderAndItsMeasurement) {
  // One corpus file per format; the checksums were recorded with independent decoders for the
  // decoders' own tests.
  struct Case {
    const char* path;
    int32_t width;
    int32_t height;
    uint32_t crc;
  } cases[] = {
      {"pcx/CGA_BW.PCX", 640, 200, 0x620c687cu},
      {"tga/0112eccd-2c29-4368-bcef-59c823b6e5d1.tga", 256, 256, 0xa6d60b1au},
      {"pgm/feep.pgm", 24, 7, 0xe74a2019u},
      {"tiff/16bit.MM.cropped.tif", 64, 64, 0x3a8e8ab5u},
      {"tiff/bigtiff_le_plain.tif", 40, 30, 0xb38e9fa2u},
      {"tiff/bigtiff_be_deflate.tif", 128, 128, 0x9f1ec029u},
      {"eps/1.eps", 72, 48, 0xf6f7e79cu},
      {"eps/bigtiff_preview.eps", 40, 30, 0xb38e9fa2u},
  };
  for (const Case& c : cases) {
    const std::string path = fwtest::FixturePath(c.path);
    CMemBitmap bitmap;
    CAutoDecoder decoder;
    ASSERT_NO_THROW(decoder.DecodeFile(path.c_str(), bitmap, 32)) << c.path;
    EXPECT_EQ(bitmap.Width(), c.width) << c.path;
    EXPECT_EQ(bitmap.Height(), c.height) << c.path;
    EXPECT_EQ(fwtest::BgrChecksum(bitmap), c.crc) << c.path;
    ExpectMeasuredPicture(path, c.width, c.height);
  }
  // GIF files and LZW-compressed TIFF files are measured but not loaded.
  const Case lzw[] = {{"gif/chi.gif", 320, 240, 0}, {"tiff/hopper_lzw.tif", 128, 128, 0}};
  for (const Case& c : lzw) {
    const std::string path = fwtest::FixturePath(c.path);
    const LoadResult r = Load(path);
    EXPECT_EQ(r.code, ERR_DETAILED) << c.path;
    EXPECT_EQ(std::string(r.record.text), kLzwNotice) << c.path;
    ExpectMeasuredPicture(path, c.width, c.height);
  }
}

// A picture whose name carries a metafile extension loads as what its bytes are, and measures
// so: hopper.jpg is 128 x 128 (Pillow), basn2c08.png is PngSuite's 32 x 32 picture with the
// checksum Pillow gave for it (png_corpus_cases.inc). A real metafile still loads by its name:
// its bytes carry no signature the detector knows.
TEST(AutoDecoder, TheBytesWinOverAMetafileName) {
  const std::string jpeg =
      WriteFile("photo.wmf.jpg", fwtest::ReadFileBytes(fwtest::FixturePath("jpeg/hopper.jpg")));
  CMemBitmap direct;
  CJPEGDecoder().DecodeFile(fwtest::FixturePath("jpeg/hopper.jpg").c_str(), direct, 32);
  CMemBitmap bitmap;
  CAutoDecoder decoder;
  ASSERT_NO_THROW(decoder.DecodeFile(jpeg.c_str(), bitmap, 32));
  ASSERT_EQ(bitmap.Width(), 128);
  ASSERT_EQ(bitmap.Height(), 128);
  EXPECT_EQ(fwtest::BgrChecksum(bitmap), fwtest::BgrChecksum(direct));  // the JPEG decoder's
  ExpectMeasuredPicture(jpeg, 128, 128);

  const std::string png =
      WriteFile("x.emf.png", fwtest::ReadFileBytes(fwtest::FixturePath("png/basn2c08.png")));
  ASSERT_NO_THROW(decoder.DecodeFile(png.c_str(), bitmap, 32));
  ASSERT_EQ(bitmap.Width(), 32);
  EXPECT_EQ(fwtest::RowsChecksum(bitmap, 4), 0x68822ae5u);
  ExpectMeasuredPicture(png, 32, 32);

  const std::string wmf = fwtest::FixturePath("metafile/drawing.wmf");
  ASSERT_NO_THROW(decoder.DecodeFile(wmf.c_str(), bitmap, 32));
  EXPECT_EQ(bitmap.Width(), 109);  // from the placeable header (wmf_corpus_sizes.inc)
  ExpectMeasuredPicture(wmf, 109, 109);
}

TEST(AutoDecoder, EPSPreviewBeyondTheEndOfTheFile) {
  // DOS EPS header: magic, PostScript offset and length, metafile offset and length, then a TIFF
  // preview offset far past the end.
  std::vector<uint8_t> eps = {0xC5, 0xD0, 0xD3, 0xC6};
  eps.resize(30, 0);
  eps[20] = 0x00;
  eps[21] = 0x10;  // offset 4096
  eps[24] = 0x10;  // length 16
  const LoadResult r = Load(WriteFile("short.eps", eps));
  EXPECT_EQ(r.code, ERR_END_OF_FILE);
  EXPECT_EQ(r.record.code, ERR_END_OF_FILE);
}

TEST(AutoDecoder, MediaTypeIsSetOnlyBySuccess) {
  CAutoDecoder decoder;
  EXPECT_EQ(decoder.MediaType(), 0);
  Load(WriteFile("one.bmp", fwtest::MakeBmp({}, {}, {}, {1, 2, 3, 0})), decoder);
  EXPECT_EQ(decoder.MediaType(), 1);
  Load(WriteFile("again.gif", kGif), decoder);
  EXPECT_EQ(decoder.MediaType(), 0);
}

TEST(AutoDecoder, TwoThreadsKeepTheirOwnCauses) {
  const std::string gif = WriteFile("thread.gif", kGif);
  const std::string missing = (Scratch() / "thread-missing.bmp").string();
  LoadResult results[2];
  // Many rounds, so that the two threads' reports interleave.
  auto worker = [](const std::string& path, LoadResult& out) {
    for (int i = 0; i < 200; ++i) {
      out = Load(path);
      if (out.record.code != out.code) return;
    }
  };
  std::thread a(worker, gif, std::ref(results[0]));
  std::thread b(worker, missing, std::ref(results[1]));
  a.join();
  b.join();
  EXPECT_EQ(results[0].record.code, ERR_DETAILED);
  EXPECT_EQ(std::string(results[0].record.text), kLzwNotice);
  EXPECT_EQ(results[1].record.code, ERR_FILE_NOT_FOUND);
  EXPECT_EQ(std::string(results[1].record.text), "Opening " + missing + " failed");
}

}  // namespace
