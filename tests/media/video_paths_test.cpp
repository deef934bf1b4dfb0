// The frame paths and the frame-grab dispatch on scripted media services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "fake_media_services.h"
#include "media/probe_flags.h"
#include "media/video_decoder.h"

namespace {

using fwtest::Shot;

// The paths address the file by name only; any existing file serves.
const std::string kAnyFile = std::string(FIXTURES_DIR) + "/video/EXPECTED.txt";

class VideoPathsTest : public ::testing::Test {
 protected:
  // Runs the dispatch with these probe flags; returns the failure text, or "" on success.
  std::string Decode(uint32_t flags, double startTime) {
    fw::MediaServices services{&avi, &graph, &quickTime, nullptr};
    CVideoDecoder decoder(&services);
    decoder.SetRandomSeed(7);
    decoder.SetStartTime(startTime);
    ClearLastError();
    try {
      decoder.DecodeFile(kAnyFile.c_str(), bitmap, static_cast<int>(flags));
    } catch (const CTextException& failure) {
      EXPECT_EQ(failure.GetCode(), 12);
      finalStartTime = decoder.StartTime();
      return LastError().text;
    }
    finalStartTime = decoder.StartTime();
    return "";
  }

  fwtest::FakeAvi avi;
  fwtest::FakeGraph graph;
  fwtest::FakeQuickTime quickTime;
  CMemBitmap bitmap;
  double finalStartTime = 0;
};

TEST_F(VideoPathsTest, AviFrameAtTimeZeroProvesNothing) {
  EXPECT_EQ(Decode(PATH_AVIFILE, 0.0), "[a:9]");
  EXPECT_EQ(avi.asked, std::vector<int32_t>{0});
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(bitmap.Height(), 1);
}

TEST_F(VideoPathsTest, FlatAviFramesAreRejectedAndTheGraphIsTried) {
  EXPECT_EQ(Decode(PATH_AVIFILE | PATH_GRAPH, -1.0), "");
  EXPECT_FALSE(avi.asked.empty());
  ASSERT_FALSE(graph.positions.empty());
  EXPECT_EQ(bitmap.Width(), 160);
  EXPECT_EQ(bitmap.BitsPerPixel(), 32);
  // The graph's textured frame: white on the right half.
  EXPECT_EQ(bitmap.Row(0)[4 * 150], 255);
}

TEST_F(VideoPathsTest, AviSearchDoublesItsStepUpToTwoSecondsWithinThirteenSeconds) {
  // 25 frames per second, every frame flat: steps 2, 4, 8, 16, 32, then 50 samples; the search
  // stops past sample 325 and converts the last rejected frame, which counts for nothing.
  EXPECT_EQ(Decode(PATH_AVIFILE, -1.0), "[a:9]");
  EXPECT_EQ(avi.asked, (std::vector<int32_t>{0, 2, 6, 14, 30, 62, 112, 162, 212, 262, 312}));
}

TEST_F(VideoPathsTest, AviTakesTheFirstInterestingFrame) {
  avi.script = [](int32_t position) { return position >= 14 ? Shot::Textured : Shot::Flat; };
  EXPECT_EQ(Decode(PATH_AVIFILE, -1.0), "");
  EXPECT_EQ(avi.asked, (std::vector<int32_t>{0, 2, 6, 14}));
  EXPECT_EQ(bitmap.Row(119)[0], 14);  // the bottom row's first pixel names the sample
}

TEST_F(VideoPathsTest, AviStartTimeIsTruncatedToASample) {
  EXPECT_EQ(Decode(PATH_AVIFILE, 2.5), "");
  EXPECT_EQ(avi.asked, std::vector<int32_t>{62});
}

TEST_F(VideoPathsTest, AviWithoutFrameRateEndsAfterThirtyPasses) {
  avi.info.dwRate = 10;
  avi.info.dwScale = 20;
  EXPECT_EQ(Decode(PATH_AVIFILE, -1.0), "[a:9]");
  std::vector<int32_t> expected(30, 2);
  expected[0] = 0;
  EXPECT_EQ(avi.asked, expected);
}

TEST_F(VideoPathsTest, AviCodesByPlace) {
  struct Case {
    const char* what;
    std::function<void(fwtest::FakeAvi&)> setUp;
    const char* text;
  };
  const Case cases[] = {
      {"file cannot be opened", [](fwtest::FakeAvi& a) { a.openFails = true; }, "[a:1]"},
      {"no video stream", [](fwtest::FakeAvi& a) { a.noStream = true; }, "[a:2]"},
      {"scale 0", [](fwtest::FakeAvi& a) { a.info.dwScale = 0; }, "[a:3]"},
      {"no frame ever", [](fwtest::FakeAvi& a) { a.script = [](int32_t) { return Shot::None; }; },
       "[a:7]"},
  };
  for (const Case& c : cases) {
    avi = fwtest::FakeAvi{};
    c.setUp(avi);
    EXPECT_EQ(Decode(PATH_AVIFILE, -1.0), c.text) << c.what;
  }
}

TEST_F(VideoPathsTest, GraphClampsTheStartTimeToTheFileAndWritesItBack) {
  EXPECT_EQ(Decode(PATH_GRAPH, 30.0), "");
  EXPECT_DOUBLE_EQ(finalStartTime, 10.0);
  // The frame-rate probe sets 0 first; then the clamped position in frames.
  EXPECT_EQ(graph.positions, (std::vector<int64_t>{0, 250}));
}

TEST_F(VideoPathsTest, GraphSearchesTwelveSecondsInStridesOfTwoPointFour) {
  graph.frameFormat = false;
  graph.seconds = 20.0;
  graph.script = [](int64_t) { return Shot::Flat; };
  EXPECT_EQ(Decode(PATH_GRAPH, -1.0), "");
  EXPECT_EQ(graph.positions,
            (std::vector<int64_t>{0, 0, 24000000, 48000000, 72000000, 96000000, 120000000}));
}

TEST_F(VideoPathsTest, GraphStateChangesThatNeverCompleteFailByPlace) {
  struct Case {
    bool seekable;
    double start;
    bool run;  // stuck at run, else at pause
    const char* text;
  };
  const Case cases[] = {
      {false, -1.0, true, "[oi:9]"}, {false, -1.0, false, "[oi:10]"},
      {true, 1.0, true, "[oi:12]"},  {true, 1.0, false, "[oi:13]"},
      {true, -1.0, true, "[oi:14]"}, {true, -1.0, false, "[oi:15]"},
  };
  for (const Case& c : cases) {
    graph = fwtest::FakeGraph{};
    graph.seekable = c.seekable;
    graph.stuckRun = c.run;
    graph.stuckPause = !c.run;
    EXPECT_EQ(Decode(PATH_GRAPH, c.start), c.text);
    EXPECT_EQ(graph.stateWaits, 6) << c.text;
    EXPECT_EQ(graph.waitTimeouts, std::vector<int32_t>(6, 500)) << c.text;
  }
}

TEST_F(VideoPathsTest, GraphWithoutAnyImageInItsSearchFails) {
  graph.frameFormat = false;
  graph.script = [](int64_t) { return Shot::None; };
  EXPECT_EQ(Decode(PATH_GRAPH, -1.0), "[oi:16]");
}

TEST_F(VideoPathsTest, QuickTimeStepsGrowToTwoSecondsWithinThirteenSeconds) {
  EXPECT_EQ(Decode(PATH_QUICKTIME, -1.0), "");
  // 600 units per second: steps 0.2, 0.4, 0.8, 1.6, then 2 seconds; the kept copy of the last
  // rejected picture (at 7800) is what comes out.
  EXPECT_EQ(quickTime.asked,
            (std::vector<int32_t>{0, 120, 360, 840, 1800, 3000, 4200, 5400, 6600, 7800}));
  EXPECT_EQ(bitmap.Row(119)[0], static_cast<uint8_t>(7800));
}

TEST_F(VideoPathsTest, QuickTimeStartTimeInTimeScaleUnits) {
  EXPECT_EQ(Decode(PATH_QUICKTIME, 1.5), "");
  EXPECT_EQ(quickTime.asked, std::vector<int32_t>{900});
}

TEST_F(VideoPathsTest, QuickTimeLooksAtTheMpegPosterFirst) {
  quickTime.mpeg = true;
  quickTime.script = [](int32_t time) { return time == 120 ? Shot::Textured : Shot::Flat; };
  EXPECT_EQ(Decode(PATH_QUICKTIME, -1.0), "");
  EXPECT_EQ(quickTime.asked, (std::vector<int32_t>{-1, 120}));
}

TEST_F(VideoPathsTest, QuickTimeWithoutAnyPictureFailsWithFive) {
  quickTime.script = [](int32_t) { return Shot::None; };
  EXPECT_EQ(Decode(PATH_QUICKTIME, -1.0), "[qt:5]");
}

TEST_F(VideoPathsTest, FailureListNamesEveryPathTried) {
  avi.script = [](int32_t) { return Shot::None; };
  graph.videoWindow = false;
  quickTime.script = [](int32_t) { return Shot::None; };
  EXPECT_EQ(Decode(PATH_AVIFILE | PATH_GRAPH | PATH_QUICKTIME, -1.0), "[a:7;oi:3;qt:5]");
  EXPECT_EQ(Decode(0, -1.0), "[]");
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(bitmap.BitsPerPixel(), 32);
}

TEST(InterestingFrameTest, OnePixelUsesOnlyTheFirstFixedSample) {
  // A white pixel, 3 bytes summed: m0 = 1020, sum 765, m = 892; v = isqrt(128^2 / 2) = 90, then
  // isqrt((127 + 90)^2 / 2) = 153, at least 3 x 27, and one bright sample of one.
  const uint8_t white[4] = {255, 255, 255, 0};
  CVideoDecoder decoder(nullptr);
  decoder.SetRandomSeed(1);
  EXPECT_TRUE(decoder.IsInterestingFrame(white, 4, 1, 1, 3, 4, 27));
  ASSERT_EQ(decoder.SampleCount(), 1);
  EXPECT_EQ(decoder.SampleTable()[0], 0);
}

TEST(InterestingFrameTest, FourByFourSamplesFiveFixedAndElevenDistinctRandomOffsets) {
  uint8_t pixels[64] = {};
  CVideoDecoder decoder(nullptr);
  decoder.SetRandomSeed(3);
  // A black frame is rejected.
  EXPECT_FALSE(decoder.IsInterestingFrame(pixels, sizeof pixels, 4, 4, 4, 4, 27));
  ASSERT_EQ(decoder.SampleCount(), 16);
  const int32_t* table = decoder.SampleTable();
  // q = 1, r = 4, c = 4: (q + r) c, (3q + r) c, (P / 2) c, (q + 3r) c, 3 (q + r) c.
  EXPECT_EQ(std::vector<int32_t>(table, table + 5), (std::vector<int32_t>{20, 28, 32, 52, 60}));
  std::vector<bool> seen(16, false);
  for (int i = 5; i < 16; ++i) {
    ASSERT_GE(table[i], 0);
    ASSERT_LT(table[i], 16);
    EXPECT_FALSE(seen[static_cast<size_t>(table[i])]) << table[i];
    seen[static_cast<size_t>(table[i])] = true;
  }
}

TEST(DibToBitmapTest, SixteenTwentyFourAndThirtyTwoBitFrames) {
  struct Case {
    int bits;
    std::vector<uint8_t> bottomLeft;  // the first pixel of the frame (bottom row)
    std::vector<uint8_t> expected;    // blue, green, red, fourth byte
  };
  const Case cases[] = {
      // 5-6-5: blue = low x 8, green = (((high x 8) & 0x38) | (low >> 5)) x 4, red = high & 0xF8.
      {16, {0x1F, 0xF8}, {0xF8, 0x00, 0xF8, 100}},
      {16, {0xE0, 0x07}, {0x00, 0xFC, 0x00, 100}},
      {24, {10, 20, 30}, {10, 20, 30, 0}},
      {32, {10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    const int step = c.bits / 8;
    std::vector<uint8_t> frame(40 + 4 * 2 * step, 0);
    fw::PutInfoHeader(frame.data(), 4, 2, c.bits);
    std::copy(c.bottomLeft.begin(), c.bottomLeft.end(), frame.begin() + 40);
    CMemBitmap bitmap;
    ASSERT_EQ(CVideoDecoder::DibToBitmap(frame.data(), frame.size(), bitmap, step), 0) << c.bits;
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.BitsPerPixel(), 32);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.Row(1), bitmap.Row(1) + 4), c.expected) << c.bits;
  }
}

TEST(DibToBitmapTest, RefusesFramesItCannotRead) {
  std::vector<uint8_t> frame(40 + 4 * 2 * 4, 0);
  CMemBitmap bitmap;
  fw::PutInfoHeader(frame.data(), 4, 2, 4);  // below 8 bits
  EXPECT_NE(CVideoDecoder::DibToBitmap(frame.data(), frame.size(), bitmap, 4), 0);
  fw::PutInfoHeader(frame.data(), 0, 2, 32);  // no width
  EXPECT_NE(CVideoDecoder::DibToBitmap(frame.data(), frame.size(), bitmap, 4), 0);
  fw::PutInfoHeader(frame.data(), 4, 3, 32);  // more rows than the block holds
  EXPECT_NE(CVideoDecoder::DibToBitmap(frame.data(), frame.size(), bitmap, 4), 0);
  EXPECT_NE(CVideoDecoder::DibToBitmap(nullptr, 0, bitmap, 4), 0);
}

}  // namespace
