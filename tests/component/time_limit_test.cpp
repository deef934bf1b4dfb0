// TimeLimit through the binary interface: the property, a call made after the deadline, work
// stopped part way, and the object working again once the limit is lifted.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "module_client.h"
#include "support/bmp_builder.h"

namespace {

const char* const kTimeLimitText = "The operation took longer than its time limit.";
// HRESULT_FROM_WIN32(ERROR_TIMEOUT): facility 7 (Win32) and error 1460.
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x80070000u | 1460u);

// An 8-bit RLE picture of width x height in one colour: runs of 255 pixels, so a few hundred
// kilobytes of file decode into width x height x 4 bytes.
std::vector<uint8_t> LargeRleBmp(int32_t width, int32_t height) {
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t left = width; left > 0; left -= 255) {
      rows.push_back(static_cast<uint8_t>(left < 255 ? left : 255));
      rows.push_back(1);
    }
    rows.push_back(0);  // end of line
    rows.push_back(0);
  }
  rows.push_back(0);  // end of bitmap
  rows.push_back(1);
  return fwtest::MakeBmp(
      {.width = width, .height = height, .bitCount = 8, .compression = 1, .colorsUsed = 2}, {},
      {0x000000, 0x336699}, rows);
}

class TimeLimitTest : public fwtest::FramewrightTest {
 protected:
  void SetUp() override {
    FramewrightTest::SetUp();
    ASSERT_EQ(fw->QueryInterface(IID_IFramewright2, reinterpret_cast<void**>(&fw2)), S_OK);
    small = WriteTestFile("small.bmp", fwtest::MakeBmp({.width = 8, .height = 6, .bitCount = 24},
                                                       {}, {}, std::vector<uint8_t>(6 * 24, 90)));
  }
  void TearDown() override {
    if (fw2 != nullptr) fw2->Release();
    FramewrightTest::TearDown();
  }

  // Sets a 1 ms limit and waits well past it, so that the next call starts after the deadline.
  void LetTheDeadlinePass() {
    ASSERT_EQ(fw2->put_TimeLimit(1), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  HRESULT Load(const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = fw->LoadFromFile(wide);
    m.sysFreeString(wide);
    return hr;
  }

  std::pair<int32_t, int32_t> Size() {
    int32_t width = 0, height = 0;
    fw->get_Width(&width);
    fw->get_Height(&height);
    return {width, height};
  }

  IFramewright2* fw2 = nullptr;
  std::string small;
};

TEST_F(TimeLimitTest, PropertyStartsAtZeroAndRefusesNegativeValues) {
  int32_t limit = -1;
  EXPECT_EQ(fw2->get_TimeLimit(&limit), S_OK);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(fw2->get_TimeLimit(nullptr), E_POINTER);
  for (const int32_t value : {250, 1, INT32_MAX, 0}) {
    ASSERT_EQ(fw2->put_TimeLimit(value), S_OK) << value;
    EXPECT_EQ(fw2->get_TimeLimit(&limit), S_OK);
    EXPECT_EQ(limit, value);
  }
  ASSERT_EQ(fw2->put_TimeLimit(5000), S_OK);
  for (const int32_t value : {-1, INT32_MIN}) {
    EXPECT_EQ(fw2->put_TimeLimit(value), E_INVALIDARG) << value;
    EXPECT_EQ(ErrorDescription(),
              "Can't set the time limit: pass 0 for no limit or a positive number of "
              "milliseconds.");
    EXPECT_EQ(fw2->get_TimeLimit(&limit), S_OK);
    EXPECT_EQ(limit, 5000) << "a refused value leaves the limit as it was";
  }
  // A generous limit changes nothing for work that fits in it.
  EXPECT_EQ(Load(small), S_OK);
  EXPECT_EQ(fw->Resize(16, 12), S_OK);
}

TEST_F(TimeLimitTest, EveryCallAfterTheDeadlineFailsAtOnceAndKeepsThePicture) {
  ASSERT_EQ(Load(small), S_OK);
  LetTheDeadlinePass();
  const std::string jpegPath = WriteTestFile("out.jpg", {});
  BSTR jpeg = Wide(jpegPath.c_str());
  BSTR bmp = Wide(WriteTestFile("out.bmp", {}).c_str());
  BSTR text = Wide("Hi");
  BSTR name = Wide(small.c_str());
  IPictureDisp* picture = nullptr;
  struct Case {
    const char* what;
    HRESULT hr;
  } cases[] = {
      {"Resize", fw->Resize(20, 20)},
      {"FastResize", fw->FastResize(20, 20)},
      {"Crop", fw->Crop(0, 0, 4, 4)},
      {"Rotate", fw->Rotate(1.0)},
      {"Flip", fw->Flip(VARIANT_TRUE, VARIANT_TRUE)},
      {"TextOut", fw->TextOut(text, 0, 0, 255)},
      {"HighlightedTextOut", fw->HighlightedTextOut(text, 0, 0, 0xFF)},
      {"SaveToFileAsJpeg", fw->SaveToFileAsJpeg(jpeg)},
      {"SaveToFileAsBmp", fw->SaveToFileAsBmp(bmp)},
      {"SavePicture", fw->SavePicture(&picture)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hr, kTimeout) << c.what;
  EXPECT_EQ(ErrorDescription(), kTimeLimitText);
  EXPECT_EQ(picture, nullptr);
  EXPECT_EQ(Size(), std::make_pair(8, 6));
  EXPECT_TRUE(fwtest::ReadFileBytes<std::vector<uint8_t>>(jpegPath).empty()) << "nothing written";

  // Loads fail the same way, and like any failed load leave no picture.
  EXPECT_EQ(fw2->LoadThumbnail(name, 4, 4), kTimeout);
  EXPECT_EQ(ErrorDescription(), kTimeLimitText);
  EXPECT_EQ(Load(small), kTimeout);
  EXPECT_EQ(ErrorDescription(), kTimeLimitText);
  EXPECT_EQ(fw->Resize(20, 20), FW_E_NO_PICTURE) << "refusals come before the clock";

  // Assigning the limit again starts a new clock; 0 removes it.
  ASSERT_EQ(fw2->put_TimeLimit(60000), S_OK);
  EXPECT_EQ(Load(small), S_OK);
  ASSERT_EQ(fw2->put_TimeLimit(0), S_OK);
  EXPECT_EQ(fw->SaveToFileAsJpeg(jpeg), S_OK);
  EXPECT_FALSE(fwtest::ReadFileBytes<std::vector<uint8_t>>(jpegPath).empty());
  for (BSTR s : {jpeg, bmp, text, name}) m.sysFreeString(s);
}

// Work far longer than 1 ms on any machine: a resize to 12 million pixels and the load of a
// 20-million-pixel picture. Each stops part way, fails, and leaves what a failure leaves; without
// the limit the same work succeeds.
TEST_F(TimeLimitTest, SlowWorkStopsAndTheObjectWorksAfterwards) {
  ASSERT_EQ(Load(small), S_OK);
  ASSERT_EQ(fw2->put_TimeLimit(1), S_OK);
  EXPECT_EQ(fw->Resize(4000, 3000), kTimeout);
  EXPECT_EQ(ErrorDescription(), kTimeLimitText);
  EXPECT_EQ(Size(), std::make_pair(8, 6)) << "the picture is kept as it was";
  ASSERT_EQ(fw2->put_TimeLimit(0), S_OK);
  EXPECT_EQ(fw->Resize(4000, 3000), S_OK);
  EXPECT_EQ(Size(), std::make_pair(4000, 3000));

  const std::string large = WriteTestFile("large.bmp", LargeRleBmp(5100, 4000));
  ASSERT_EQ(fw2->put_TimeLimit(1), S_OK);
  EXPECT_EQ(Load(large), kTimeout);
  EXPECT_EQ(ErrorDescription(), kTimeLimitText);
  int32_t width = -1;
  EXPECT_EQ(fw->get_Width(&width), S_FALSE) << "a failed load leaves no picture";
  ASSERT_EQ(fw2->put_TimeLimit(0), S_OK);
  EXPECT_EQ(Load(large), S_OK);
  EXPECT_EQ(Size(), std::make_pair(5100, 4000));
}

}  // namespace
