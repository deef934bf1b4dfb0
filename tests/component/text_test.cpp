// TextOut and HighlightedTextOut through the binary interface. Expected boxes: Liberation Sans
// ("Arial") at FontHeight -30 has a cell of 27 + 6 = 33 rows, hinted advances "H" 22, "HHHH" 88,
// "H" + e-acute 39 (FreeType through PIL, tests/fixtures/fonts/face_units.py); blends follow
// trunc(a * s) + trunc((1 - a) * d) with a = opacity / 255 in single precision (Python).
#include <fstream>
#include <vector>

#include "module_client.h"
#include "support/bmp_builder.h"
#include "support/box.h"

namespace {

using fwtest::Box;

class TextTest : public fwtest::FramewrightTest {
 protected:
  static constexpr int32_t kWidth = 200;
  static constexpr int32_t kHeight = 200;

  // A white 24-bit picture, and Arial at an em of 30 in black.
  void LoadWhite() {
    const int32_t padded = (3 * kWidth + 3) / 4 * 4;
    const std::vector<uint8_t> rows(size_t(padded) * kHeight, 0xFF);
    const auto file =
        fwtest::MakeBmp({.width = kWidth, .height = kHeight, .bitCount = 24}, {}, {}, rows);
    LoadPicture("white.bmp", file);
    BSTR face = Wide("Arial");
    ASSERT_EQ(fw->put_FontName(face), S_OK);
    m.sysFreeString(face);
    ASSERT_EQ(fw->put_FontHeight(-30), S_OK);
    ASSERT_EQ(fw->put_FontWidth(0), S_OK);
  }

  static const uint8_t* At(const std::vector<uint8_t>& dib, int32_t x, int32_t y) {
    return &dib[40 + (size_t(kHeight - 1 - y) * kWidth + x) * 4];
  }

  // The pixels whose colour is no longer white.
  static Box Changed(const std::vector<uint8_t>& dib) {
    Box box{kWidth, kHeight, 0, 0};
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = At(dib, x, y);
        if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) continue;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box.right == 0 ? Box{} : box;
  }

  static int Darkest(const std::vector<uint8_t>& dib) {
    int darkest = 255;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k) darkest = std::min<int>(darkest, At(dib, x, y)[k]);
    return darkest;
  }

  HRESULT TextOut(const char16_t* text, int32_t x, int32_t y, int16_t opaque) {
    BSTR wide = m.sysAllocString(text);
    const HRESULT hr = fw->TextOut(wide, x, y, opaque);
    m.sysFreeString(wide);
    return hr;
  }

  HRESULT Highlighted(const char16_t* text, int32_t x, int32_t y, int32_t colour) {
    BSTR wide = m.sysAllocString(text);
    const HRESULT hr = fw->HighlightedTextOut(wide, x, y, colour);
    m.sysFreeString(wide);
    return hr;
  }
};

TEST_F(TextTest, OpacityMixesTheDrawnText) {
  LoadWhite();
  const std::vector<uint8_t> white = PictureDib(fw);
  for (const int16_t opaque : {0, 256}) {
    ASSERT_EQ(TextOut(u"HHHH", 10, 10, opaque), S_OK);
    EXPECT_EQ(PictureDib(fw), white) << opaque;
  }
  // Half strength: a pixel that the text covers entirely (0 in the drawn copy) becomes
  // trunc(0.50196 * 0) + trunc(0.49804 * 255) = 126, not the rounded 127.
  ASSERT_EQ(TextOut(u"HHHH", 10, 10, 128), S_OK);
  EXPECT_EQ(Darkest(PictureDib(fw)), 126);
  // Full strength draws the text itself; its ink lies in the cell, under the cap top (6.4 rows).
  LoadWhite();
  ASSERT_EQ(TextOut(u"HHHH", 10, 10, 255), S_OK);
  const std::vector<uint8_t> drawn = PictureDib(fw);
  EXPECT_EQ(Darkest(drawn), 0);
  const Box box = Changed(drawn);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 10 + 88);
  EXPECT_NEAR(box.top, 10 + 6, 1);
  EXPECT_EQ(box.bottom, 10 + 27);  // the baseline
  EXPECT_EQ(At(drawn, 0, 0)[3], At(white, 0, 0)[3]);
}

TEST_F(TextTest, HighlightedTextSitsOnItsBoxWhereTheAlignmentSays) {
  struct Case {
    TextAlignments alignment;
    Box box;
  };
  for (const Case& c : {Case{TA_Left, {100, 10, 188, 43}}, Case{TA_Center, {56, 10, 144, 43}},
                        Case{TA_Right, {12, 10, 100, 43}}}) {
    LoadWhite();
    ASSERT_EQ(fw->put_FontAlignment(c.alignment), S_OK);
    ASSERT_EQ(fw->put_BackGroundColor(0x0000FF), S_OK);  // red: not what the box takes
    ASSERT_EQ(Highlighted(u"HHHH", 100, 10, 0x00FF00), S_OK);
    const std::vector<uint8_t> dib = PictureDib(fw);
    EXPECT_EQ(Changed(dib), c.box) << c.alignment;
    const uint8_t* corner = At(dib, c.box.left, c.box.top);
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}),
              (std::vector<int>{0, 0xFF, 0}));  // green from the argument
  }
}

TEST_F(TextTest, TextIsUtf8AndTheEscapementTurnsIt) {
  LoadWhite();
  ASSERT_EQ(Highlighted(u"H\u00E9", 10, 10, 0x00FF00), S_OK);
  EXPECT_EQ(Changed(PictureDib(fw)), (Box{10, 10, 49, 43}));

  LoadWhite();
  ASSERT_EQ(fw->put_AngleUnit(AU_Degrees), S_OK);
  ASSERT_EQ(fw->put_FontEscapement(90), S_OK);
  ASSERT_EQ(Highlighted(u"HHHH", 50, 150, 0x00FF00), S_OK);
  const Box box = Changed(PictureDib(fw));
  EXPECT_NEAR(box.left, 50, 1);
  EXPECT_NEAR(box.right, 50 + 33, 1);
  EXPECT_NEAR(box.top, 150 - 88, 1);
  EXPECT_NEAR(box.bottom, 150, 1);
}

TEST_F(TextTest, DefaultFontDraws) {
  LoadWhite();
  BSTR empty = m.sysAllocString(u"");
  ASSERT_EQ(fw->put_FontName(empty), S_OK);
  m.sysFreeString(empty);
  ASSERT_EQ(fw->put_FontHeight(12), S_OK);  // the defaults: a cell of 12, average width 7
  ASSERT_EQ(fw->put_FontWidth(7), S_OK);
  ASSERT_EQ(TextOut(u"Hi", 5, 5, 255), S_OK);
  const Box box = Changed(PictureDib(fw));
  EXPECT_GT(box.right, box.left);
  EXPECT_GE(box.top, 5);
  EXPECT_LE(box.bottom, 5 + 12);
}

TEST_F(TextTest, NullTextAndMissingPictureFail) {
  EXPECT_EQ(TextOut(u"H", 0, 0, 255), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to draw text on the nonexistent picture!");
  EXPECT_EQ(Highlighted(u"H", 0, 0, 0), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to draw text on the nonexistent picture!");

  LoadWhite();
  const std::vector<uint8_t> white = PictureDib(fw);
  EXPECT_EQ(fw->TextOut(nullptr, 10, 10, 255), E_FAIL);
  EXPECT_EQ(ErrorDescription(), "Cannot draw the text on the picture");
  EXPECT_EQ(fw->HighlightedTextOut(nullptr, 10, 10, 0x00FF00), E_FAIL);
  EXPECT_EQ(ErrorDescription(), "Cannot draw the text on the picture");
  EXPECT_EQ(PictureDib(fw), white);
}

}  // namespace
