// The progress points of the time limit, met directly: with a deadline already passed, each
// operation, decoder and encoder stops at its first point with code 12 and the time limit's text,
// and an operation leaves its picture as it was. The same work runs to the end without a
// deadline, so the stop comes from the limit and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/crop_operation.h"
#include "bitmap/fast_resize_operation.h"
#include "bitmap/flip_operation.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/resize_operation.h"
#include "bitmap/rotate_operation.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "core/time_limit.h"
#include "decoders/auto_decoder.h"
#include "encoders/avif_encoder.h"
#include "encoders/bmp_encoder.h"
#include "encoders/jpeg_encoder.h"
#include "encoders/png_encoder.h"
#include "encoders/webp_encoder.h"
#include "support/bmp_builder.h"
#include "support/files.h"

namespace {

using std::chrono::steady_clock;

// A 64 x 48 picture with a different value in every byte position of a row.
void FillPicture(CMemBitmap& picture) {
  picture.Create(64, 48, 32, false);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    for (int32_t i = 0; i < 4 * picture.Width(); ++i) picture.Row(y)[i] = uint8_t(i + 3 * y);
  }
}

std::vector<uint8_t> Pixels(const CImageBitmap& picture) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    out.insert(out.end(), picture.Row(y), picture.Row(y) + 4 * size_t(picture.Width()));
  }
  return out;
}

// Runs work under a deadline that has passed; returns the failure it threw, if any.
std::string StoppedWith(const std::function<void()>& work) {
  const fw::TimeLimitScope scope(steady_clock::now() - std::chrono::seconds(1));
  try {
    work();
  } catch (const CTextException& failure) {
    EXPECT_TRUE(scope.Expired());
    return std::to_string(failure.GetCode()) + " " + failure.GetText();
  }
  return "not stopped";
}

const std::string kStopped =
    std::to_string(ERR_DETAILED) + " Decoder error: " + fw::kTimeLimitText + "\n";

struct Case {
  const char* what;
  std::function<void(CMemBitmap&)> work;
};

TEST(ProgressPoint, OperationsStopAndKeepThePicture) {
  const Case cases[] = {
      {"Resize", [](CMemBitmap& p) { CResizeOperation(300, 200).RunInPlace(p); }},
      {"FastResize", [](CMemBitmap& p) { CFastResizeOperation(30, 20, 0.5).RunInPlace(p); }},
      {"Rotate", [](CMemBitmap& p) { CRotateOperation(0.3, 0).RunInPlace(p); }},
      {"Flip", [](CMemBitmap& p) { CFlipOperation(true, false).RunInPlace(p); }},
      {"Crop", [](CMemBitmap& p) { CCropOperation(1, 60, 2, 40).RunInPlace(p); }},
  };
  for (const Case& c : cases) {
    CMemBitmap picture;
    FillPicture(picture);
    const std::vector<uint8_t> before = Pixels(picture);
    EXPECT_EQ(StoppedWith([&] { c.work(picture); }), kStopped) << c.what;
    EXPECT_EQ(picture.Width(), 64) << c.what;
    EXPECT_EQ(picture.Height(), 48) << c.what;
    EXPECT_EQ(Pixels(picture), before) << c.what;
    // Without a deadline the same operation completes and changes the picture.
    c.work(picture);
    EXPECT_NE(Pixels(picture), before) << c.what;
  }
}

TEST(ProgressPoint, EncodersStop) {
  CMemBitmap picture;
  FillPicture(picture);
  const Case cases[] = {
      {"JPEG", [](CMemBitmap& p) { CJPEGEncoder().EncodeToMemory("x.jpg", p); }},
      {"BMP", [](CMemBitmap& p) { CBMPEncoder().EncodeToMemory("x.bmp", p); }},
      {"PNG", [](CMemBitmap& p) { CPNGEncoder().EncodeToMemory("x.png", p); }},
      {"WebP", [](CMemBitmap& p) { CWebPEncoder().EncodeToMemory("x.webp", p); }},
      {"AVIF", [](CMemBitmap& p) { CAVIFEncoder().EncodeToMemory("x.avif", p); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoppedWith([&] { c.work(picture); }), kStopped) << c.what;
    c.work(picture);
  }
  // The JPEG compressor stopped inside its library frame is ready for the next picture.
  CJPEGEncoder encoder;
  EXPECT_EQ(StoppedWith([&] { encoder.EncodeToMemory("x.jpg", picture); }), kStopped);
  encoder.EncodeToMemory("x.jpg", picture);
  EXPECT_GT(encoder.GetMemSize(), 0);
}

// One file of each way a decoder meets the clock: a hand-written decoder through its reads (an
// RLE picture of several kilobytes), libjpeg through its progress monitor, libpng through its
// reads, libtiff between its calls, and a metafile between its records.
TEST(ProgressPoint, DecodersStop) {
  std::vector<uint8_t> rle;
  for (int32_t y = 0; y < 400; ++y) {
    for (const uint8_t byte : {255, 1, 45, 1, 0, 0}) rle.push_back(byte);
  }
  const std::vector<uint8_t> bmp = fwtest::MakeBmp(
      {.width = 300, .height = 400, .bitCount = 8, .compression = 1, .colorsUsed = 2}, {},
      {0x000000, 0x336699}, rle);
  CMemBitmap picture;
  FillPicture(picture);
  CJPEGEncoder encoder;
  encoder.EncodeToMemory("x.jpg", picture);
  const std::vector<uint8_t> jpeg(encoder.GetMemData(),
                                  encoder.GetMemData() + encoder.GetMemSize());

  struct Input {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* extension;
  } inputs[] = {
      {"BMP", bmp, ".bmp"},
      {"JPEG", jpeg, ".jpg"},
      {"PNG", fwtest::ReadFileBytes(fwtest::FixturePath("png/basn6a16.png")), ".png"},
      {"TIFF", fwtest::ReadFileBytes(fwtest::FixturePath("tiff/8bit.s.tif")), ".tif"},
      {"WMF", fwtest::ReadFileBytes(fwtest::FixturePath("metafile/drawing.wmf")), ".wmf"},
  };
  for (const Input& input : inputs) {
    ASSERT_FALSE(input.bytes.empty()) << input.what;
    const std::string path = ::testing::TempDir() + "progress_point" + input.extension;
    fwtest::WriteFileBytes(path, input.bytes);
    CMemBitmap decoded;
    EXPECT_EQ(StoppedWith([&] { CAutoDecoder().DecodeFile(path.c_str(), decoded, 32); }), kStopped)
        << input.what;
    CAutoDecoder().DecodeFile(path.c_str(), decoded, 32);
    EXPECT_GT(decoded.Width(), 1) << input.what;
  }
}

TEST(ProgressPoint, ScopesNestAndLeaveNothingBehind) {
  CMemBitmap picture;
  FillPicture(picture);
  {
    // No deadline: nothing stops, even inside a scope that had one.
    const fw::TimeLimitScope outer(steady_clock::now() - std::chrono::seconds(1));
    const fw::TimeLimitScope inner(std::nullopt);
    CResizeOperation(80, 60).RunInPlace(picture);
    EXPECT_FALSE(inner.Expired());
  }
  EXPECT_EQ(StoppedWith([&] { fw::CheckTimeLimit(); }), kStopped);
  // The expired scope has ended: the thread runs without a deadline again.
  fw::CheckTimeLimit();
  EXPECT_FALSE(fw::TimeLimitReached());
  const fw::TimeLimitScope later(steady_clock::now() + std::chrono::hours(1));
  CResizeOperation(40, 30).RunInPlace(picture);
  EXPECT_FALSE(later.Expired());
  EXPECT_EQ(picture.Width(), 40);
}

}  // namespace
