// The WebP decoder on files made by Debian's webp tools (fixtures/webp, SOURCES.tsv and
// make_fixtures.sh), whose expected pixels were recorded from dwebp's decode, and on pictures
// written here with libwebp's lossless encoder, whose expected pixels are the ones encoded.
#include <gtest/gtest.h>

#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "core/time_limit.h"
#include "decoders/auto_decoder.h"
#include "decoders/image_format.h"
#include "decoders/thumbnail.h"
#include "decoders/webp_decoder.h"
#include "support/files.h"

namespace {

using fw::PictureSize;

std::string WebPFixture(const std::string& name) {
  return fwtest::FixturePath("webp/" + name);
}

std::vector<uint8_t> ReadWebP(const std::string& name) {
  std::vector<uint8_t> bytes = fwtest::ReadFileBytes(WebPFixture(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// crc32 of the pixels in dwebp -pam's order: red, green, blue, alpha, rows from the top.
uint32_t RgbaChecksum(const CImageBitmap& bitmap) {
  uLong crc = crc32(0, nullptr, 0);
  std::vector<uint8_t> row(4 * static_cast<size_t>(bitmap.Width()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = bitmap.Row(y);
    for (size_t i = 0; i < row.size(); i += 4) {
      row[i] = in[i + 2];
      row[i + 1] = in[i + 1];
      row[i + 2] = in[i];
      row[i + 3] = in[i + 3];
    }
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  return static_cast<uint32_t>(crc);
}

struct Failure {
  int code = 0;        // 0: the decode succeeded
  std::string record;  // the last-error record's text
};

Failure DecodeFails(const std::vector<uint8_t>& file) {
  CAutoDecoder decoder;
  CMemBitmap bitmap;
  ClearLastError();
  try {
    decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
  } catch (const CTextException& e) {
    EXPECT_EQ(LastError().code, e.GetCode());
    return {e.GetCode(), LastError().text};
  }
  return {};
}

// Files as cwebp, img2webp, gif2webp and webpmux write them, through the format detection, as a
// load does. An animation gives its first frame composed on the canvas: anim_offset.webp's first
// frame covers 32 x 24 pixels of its 64 x 48 canvas, the rest is transparent black, so the
// picture has alpha although the file does not declare it.
TEST(WebPDecoder, FilesFromTheWebPToolsMatchDwebp) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool alpha;
    uint32_t crc;
  } cases[] = {
      {"lossy.webp", 256, 192, false, 0xf4c763d4u},
      {"lossless.webp", 64, 48, false, 0x6213f32fu},
      {"alpha_lossy.webp", 64, 48, true, 0x373c8248u},
      {"alpha_lossless.webp", 64, 48, true, 0x364c9376u},
      {"icc.webp", 64, 48, false, 0x6213f32fu},
      {"anim_gif.webp", 48, 32, true, 0x19e9379au},
      {"anim_lossy.webp", 64, 48, false, 0x917c4441u},
      {"anim_offset.webp", 64, 48, true, 0xd9734815u},
  };
  for (const Case& c : cases) {
    CAutoDecoder decoder;
    CMemBitmap bitmap;
    decoder.DecodeFile(WebPFixture(c.name).c_str(), bitmap, 32);
    EXPECT_EQ(decoder.MediaType(), 1) << c.name;
    EXPECT_EQ(bitmap.Width(), c.width) << c.name;
    EXPECT_EQ(bitmap.Height(), c.height) << c.name;
    EXPECT_EQ(bitmap.BitsPerPixel(), 32) << c.name;
    EXPECT_EQ(bitmap.HasAlpha(), c.alpha) << c.name;
    EXPECT_EQ(RgbaChecksum(bitmap), c.crc) << c.name;
    EXPECT_EQ(bitmap.LockCount(), 0) << c.name;
    // No palette form: every request gets 32 bits.
    CMemBitmap indexed;
    decoder.DecodeFile(WebPFixture(c.name).c_str(), indexed, 8);
    EXPECT_EQ(indexed.BitsPerPixel(), 32) << c.name;
    EXPECT_EQ(RgbaChecksum(indexed), c.crc) << c.name;
  }
}

// The ICCP chunk webpmux put in comes out byte for byte; a file without one has no profile.
TEST(WebPDecoder, TheIccProfileGoesWithThePicture) {
  const std::vector<uint8_t> profile = ReadWebP("icc_profile.icc");
  ASSERT_GT(profile.size(), 128u);
  CAutoDecoder decoder;
  CMemBitmap withProfile;
  decoder.DecodeFile(WebPFixture("icc.webp").c_str(), withProfile, 32);
  EXPECT_EQ(withProfile.ColorProfile(), profile);
  CMemBitmap without;
  decoder.DecodeFile(WebPFixture("lossless.webp").c_str(), without, 32);
  EXPECT_TRUE(without.ColorProfile().empty());
}

TEST(WebPDecoder, ReadFileInfoMeasuresThePictureOrTheCanvas) {
  struct Case {
    const char* name;
    int32_t width, height;
  } cases[] = {{"lossy.webp", 256, 192}, {"lossless.webp", 64, 48}, {"alpha_lossy.webp", 64, 48},
               {"icc.webp", 64, 48},     {"anim_gif.webp", 48, 32}, {"anim_offset.webp", 64, 48}};
  for (const Case& c : cases) {
    CAutoDecoder decoder;
    int32_t width = 0, height = 0, bitRate = 7, mediaType = 0;
    double duration = 7;
    decoder.ReadFileInfo(WebPFixture(c.name).c_str(), width, height, duration, bitRate, mediaType);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    EXPECT_EQ(mediaType, 1) << c.name;
    EXPECT_EQ(bitRate, 0) << c.name;
    EXPECT_EQ(duration, 0.0) << c.name;
  }
}

// "RIFF" at 0 and "WEBP" at 8 name a WebP file; other RIFF forms (AVI, WAVE) are left to the
// media probes.
TEST(WebPDecoder, OnlyRiffFilesOfFormWebPAreWebP) {
  auto detect = [](std::vector<uint8_t> bytes) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    bytes.resize(kDetectionBytes, 0);
    return DetectFormatFromBytes(bytes.data(), size);
  };
  EXPECT_EQ(detect(ReadWebP("lossy.webp")), ImageFormat::WebP);
  EXPECT_EQ(detect(ReadWebP("anim_gif.webp")), ImageFormat::WebP);
  EXPECT_EQ(detect(fwtest::ReadFileBytes(fwtest::FixturePath("video/colours_mjpeg.avi"))),
            ImageFormat::Unknown);
  const std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(detect(wave), ImageFormat::Unknown);
  const std::vector<uint8_t> notRiff = {'R', 'I', 'F', 'X', 36, 0, 0, 0, 'W', 'E', 'B', 'P'};
  EXPECT_EQ(detect(notRiff), ImageFormat::Unknown);
  EXPECT_EQ(static_cast<int>(ImageFormat::WebP), 15);
  EXPECT_STREQ(FormatTraceText(ImageFormat::WebP), "WebP file recognized.\n");

  // Whole files: the AVI file goes past the picture decoders to the media probes, which here
  // have no services to open it, so it is no WebP decoder's failure but an unknown type.
  const fw::MediaServices none;
  CAutoDecoder decoder;
  decoder.SetMediaServices(&none);
  CMemBitmap bitmap;
  ClearLastError();
  try {
    decoder.DecodeFile(fwtest::FixturePath("video/colours_mjpeg.avi").c_str(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNRECOGNIZED_TYPE);
    EXPECT_STREQ(LastError().text, "Unknown file type.");
  }
}

// A damaged or cut WebP file fails as every decoder's failure does: "Decoder error." under code
// 13, and measures 0 x 0 when its header cannot be read.
TEST(WebPDecoder, DamagedFilesFailWithTheDecoderError) {
  const std::vector<uint8_t> lossy = ReadWebP("lossy.webp");
  const std::vector<uint8_t> lossless = ReadWebP("lossless.webp");
  std::vector<uint8_t> halfLossy(lossy.begin(), lossy.begin() + lossy.size() / 2);
  std::vector<uint8_t> halfLossless(lossless.begin(), lossless.begin() + lossless.size() / 2);
  // The VP8 key frame's start code (9D 01 2A) follows the RIFF header, the chunk header and three
  // bytes of frame tag.
  std::vector<uint8_t> badStartCode = lossy;
  ASSERT_EQ(badStartCode[23], 0x9D);
  badStartCode[23] = 0x00;
  // The VP8L signature byte follows the chunk header.
  std::vector<uint8_t> badSignature = lossless;
  ASSERT_EQ(badSignature[20], 0x2F);
  badSignature[20] = 0x2E;
  // Only the form type of a RIFF header: detected, nothing to decode.
  const std::vector<uint8_t> bare = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
  // The animation with its frames cut off.
  const std::vector<uint8_t> anim = ReadWebP("anim_lossy.webp");
  const std::vector<uint8_t> animHead(anim.begin(), anim.begin() + 60);

  struct Case {
    const char* what;
    const std::vector<uint8_t>& file;
  } cases[] = {{"half of lossy.webp", halfLossy},
               {"half of lossless.webp", halfLossless},
               {"broken start code", badStartCode},
               {"broken signature", badSignature},
               {"header only", bare},
               {"animation without frames", animHead}};
  for (const Case& c : cases) {
    const Failure failure = DecodeFails(c.file);
    EXPECT_EQ(failure.code, ERR_INVALID_DATA) << c.what;
    EXPECT_EQ(failure.record, "Decoder error.") << c.what;
  }

  // Measuring reads only the header: a cut body still measures, a broken header gives 0 x 0.
  const std::string dir = testing::TempDir();
  CAutoDecoder decoder;
  int32_t width = 0, height = 0, bitRate, mediaType;
  double duration;
  decoder.ReadFileInfo(fwtest::WriteFileBytes(dir + "half.webp", halfLossy).c_str(), width, height,
                       duration, bitRate, mediaType);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 192);
  decoder.ReadFileInfo(fwtest::WriteFileBytes(dir + "bad.webp", badSignature).c_str(), width,
                       height, duration, bitRate, mediaType);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(mediaType, 1);
}

// An animation's canvas is 24 bits a side in the VP8X chunk (stored as size - 1, little-endian,
// at bytes 24 and 27): 20000 x 20000 is beyond the default limit of 2^28 pixels and is refused
// before the library makes its canvases.
TEST(WebPDecoder, ACanvasBeyondThePixelLimitIsRefusedWithCodeNine) {
  std::vector<uint8_t> file = ReadWebP("anim_gif.webp");
  ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
  for (const size_t at : {size_t{24}, size_t{27}}) {
    file[at] = 19999 & 0xFF;
    file[at + 1] = 19999 >> 8;
    file[at + 2] = 0;
  }
  const Failure failure = DecodeFails(file);
  EXPECT_EQ(failure.code, ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(failure.record,
            "Maximum size for image was exceeded. The picture has more pixels than the limit of "
            "268435456 (FRAMEWRIGHT_MAX_PIXELS).");
}

// lossless.webp (64 x 48) makes libwebp decode into a picture of its own at 4 bytes a pixel
// (12 KiB) beside the bitmap (12 KiB), and keep rows: refused under a budget of 16 KiB, decoded
// under one of 1 MiB.
TEST(WebPDecoder, WhatTheLibraryNeedsIsHeldToTheMemoryBudget) {
  const std::vector<uint8_t> file = ReadWebP("lossless.webp");
  {
    const fw::MemoryBudgetScope budget(size_t{16} << 10);
    const Failure failure = DecodeFails(file);
    EXPECT_EQ(failure.code, ERR_IMAGE_TOO_LARGE);
    EXPECT_EQ(failure.record.rfind("Maximum size for image was exceeded. The picture needs more "
                                   "memory than the limit of 16384 bytes",
                                   0),
              0u)
        << failure.record;
  }
  const fw::MemoryBudgetScope budget(size_t{1} << 20);
  EXPECT_EQ(DecodeFails(file).code, 0);
  EXPECT_FALSE(budget.Exceeded());
}

TEST(WebPDecoder, AnExpiredTimeLimitStopsTheDecode) {
  for (const char* name : {"lossy.webp", "anim_lossy.webp"}) {
    const fw::TimeLimitScope limit(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    const Failure failure = DecodeFails(ReadWebP(name));
    EXPECT_EQ(failure.code, ERR_DETAILED) << name;
    EXPECT_EQ(failure.record, fw::kTimeLimitText) << name;
    EXPECT_TRUE(limit.Expired()) << name;
  }
}

// A lossless picture of 256 x 256 pixels of noise, encoded here by libwebp: far more than one
// step of the incremental decode, and what comes out must be exactly what went in. Alpha stays
// above 0 so that the encoder keeps every colour as it was.
std::vector<uint8_t> NoisyBgra(int width, int height) {
  std::vector<uint8_t> bgra(4 * size_t(width) * size_t(height));
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < bgra.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bgra[i] = static_cast<uint8_t>(state);
    if (i % 4 == 3 && bgra[i] == 0) bgra[i] = 1;
  }
  return bgra;
}

TEST(WebPDecoder, ALargeLosslessFileIsDecodedInStepsExactly) {
  const int width = 256, height = 256;
  const std::vector<uint8_t> pixels = NoisyBgra(width, height);
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessBGRA(pixels.data(), width, height, 4 * width, &encoded);
  ASSERT_GT(size, size_t{3} << 16);  // several steps of 64 KiB
  const std::vector<uint8_t> file(encoded, encoded + size);
  WebPFree(encoded);

  CAutoDecoder decoder;
  CMemBitmap bitmap;
  decoder.DecodeMemory(file.data(), file.size(), bitmap, 32);
  ASSERT_EQ(bitmap.Width(), width);
  ASSERT_EQ(bitmap.Height(), height);
  EXPECT_TRUE(bitmap.HasAlpha());
  int wrongRows = 0;
  for (int32_t y = 0; y < height; ++y) {
    wrongRows += std::memcmp(bitmap.Row(y), pixels.data() + 4 * size_t(width) * y, 4 * width) != 0;
  }
  EXPECT_EQ(wrongRows, 0);

  // An expired time limit stops it.
  const fw::TimeLimitScope limit(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(DecodeFails(file).code, ERR_DETAILED);
}

// The reduction: the largest power of two d with ceil(w / d) x ceil(h / d) at least twice the
// fitted size in both directions. lossy.webp is 256 x 192:
//   200 x 200: fitted 200 x 150, needs 400 x 300: none.
//   60 x 40: fitted round(256 * 40 / 192) = 53 x 40, needs 106 x 80: 1/2 (128 x 96), not 1/4.
//   30 x 20: fitted 27 x 20, needs 54 x 40: 1/4 (64 x 48), not 1/8 (32 x 24).
//   15 x 10: fitted 13 x 10, needs 26 x 20: 1/8 (32 x 24), not 1/16 (16 x 12).
//   100 x 400 in 200 x 100: fitted 25 x 100, needs 50 x 200: 1/2. Turned upright by orientation 6
//   it is 400 x 100, fitted 200 x 50, which its stored sides must cover twice as 100 x 400: none.
TEST(WebPDecoder, TheThumbnailReductionKeepsTwiceTheFittedSize) {
  struct Case {
    PictureSize stored, box;
    int reduction;
    int orientation = 1;
  } cases[] = {
      {{256, 192}, {200, 200}, 1},
      {{256, 192}, {60, 40}, 2},
      {{256, 192}, {30, 20}, 4},
      {{256, 192}, {15, 10}, 8},
      {{6000, 4000}, {600, 400}, 4},   // 1500 x 1000 covers 1200 x 800, 750 x 500 does not
      {{16383, 16383}, {1, 1}, 8192},  // 2 x 2 still covers 2 x 2
      {{1, 1}, {1, 1}, 1},
      {{0, 5}, {1, 1}, 1},
      {{100, 400}, {200, 100}, 2},
      {{100, 400}, {200, 100}, 1, 6},
      {{100, 400}, {200, 100}, 1, 8},
      {{100, 400}, {200, 100}, 2, 3},  // a half turn keeps the sides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CWebPDecoder::WebPReduction(c.stored, c.box, c.orientation), c.reduction)
        << c.stored.width << "x" << c.stored.height << " in " << c.box.width << "x" << c.box.height
        << " orientation " << c.orientation;
  }
}

// With a box, libwebp scales while it decodes: the pixels are dwebp -scale's, and the thumbnail
// made from them has the size the full-size path gives, with pixels close to it (the largest
// difference was 5 of 255 when this was written).
TEST(WebPDecoder, AThumbnailIsDecodedScaledDown) {
  struct Case {
    PictureSize box;
    int reduction;
    uint32_t crc;  // dwebp -scale, 0 for the full size
  } cases[] = {
      {{60, 40}, 2, 0x82a2bd60u}, {{30, 20}, 4, 0x9853fed2u}, {{200, 200}, 1, 0xf4c763d4u}};
  for (const Case& c : cases) {
    CAutoDecoder decoder;
    decoder.SetThumbnailBox(c.box);
    CMemBitmap reduced;
    decoder.DecodeFile(WebPFixture("lossy.webp").c_str(), reduced, 32);
    EXPECT_EQ(reduced.Width(), 256 / c.reduction);
    EXPECT_EQ(reduced.Height(), 192 / c.reduction);
    EXPECT_EQ(RgbaChecksum(reduced), c.crc) << c.box.width;
    const fw::DecodedShape shape = decoder.DecodedShape(reduced);
    EXPECT_EQ(shape.storedSize.width, 256);
    EXPECT_EQ(shape.storedSize.height, 192);
    EXPECT_EQ(shape.reduction, c.reduction);
    EXPECT_EQ(shape.orientation, 1);
    fw::MakeThumbnail(reduced, shape, c.box);

    CAutoDecoder plain;
    CMemBitmap full;
    plain.DecodeFile(WebPFixture("lossy.webp").c_str(), full, 32);
    fw::MakeThumbnail(full, plain.DecodedShape(full), c.box);
    ASSERT_EQ(reduced.Width(), full.Width());
    ASSERT_EQ(reduced.Height(), full.Height());
    int largest = 0;
    for (int32_t y = 0; y < full.Height(); ++y) {
      for (int32_t x = 0; x < 4 * full.Width(); ++x) {
        largest = std::max(largest, std::abs(reduced.Row(y)[x] - full.Row(y)[x]));
      }
    }
    EXPECT_LE(largest, 8) << c.box.width;
  }

  // An animation is never scaled: its frames are composed at full size.
  CAutoDecoder decoder;
  decoder.SetThumbnailBox({8, 8});
  CMemBitmap frame;
  decoder.DecodeFile(WebPFixture("anim_lossy.webp").c_str(), frame, 32);
  EXPECT_EQ(frame.Width(), 64);
  EXPECT_EQ(decoder.DecodedShape(frame).reduction, 1);
}

}  // namespace
