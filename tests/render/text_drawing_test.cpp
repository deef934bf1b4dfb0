// Where text lands: boxes of changed pixels against the font's metrics and the alignment rule.
// Liberation Sans ("Arial") at an em of 30 pixels: ascent 27, descent 6, cell 33 (see
// font_selection_test.cpp); advances hinted to whole pixels, from face_units.py --advances
// (FreeType through PIL): "H" 22, "HHHH" 88, " " 8, "    " 32, "H H" 52.
#include "render/text_drawing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "text_canvas.h"

namespace {

using fw::TextHorizontalAlign;
using fw::TextVerticalAlign;
using fwtest::Canvas;
using fwtest::PixelBox;

constexpr uint32_t kRed = 0x0000FF;           // COLORREF
constexpr uint32_t kGreen = 0x00FF00;         // COLORREF
constexpr uint32_t kGreenPixel = 0xFF00FF00;  // the same as a pixel (alpha kept at 0xFF)

fw::TextStyle Opaque(TextHorizontalAlign horizontal = TextHorizontalAlign::kLeft,
                     TextVerticalAlign vertical = TextVerticalAlign::kTop) {
  fw::TextStyle style;
  style.horizontal = horizontal;
  style.vertical = vertical;
  style.textColor = kRed;
  style.opaque = true;
  style.backgroundColor = kGreen;
  return style;
}

struct AlignCase {
  TextHorizontalAlign horizontal;
  TextVerticalAlign vertical;
  PixelBox box;  // the cell: advance 88 x cell 33, placed by the alignment around (150, 50)
};

class TextAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(TextAlignment, PutsTheCellWhereTheReferencePointSays) {
  const AlignCase& c = GetParam();
  const auto font = fwtest::Font("Arial", -30);
  ASSERT_NE(font, nullptr);
  Canvas canvas(300, 120);
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 150, 50, "HHHH",
                                   Opaque(c.horizontal, c.vertical)));
  EXPECT_EQ(canvas.Changed(), c.box) << fwtest::Show(canvas.Changed());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TextAlignment,
    ::testing::Values(
        AlignCase{TextHorizontalAlign::kLeft, TextVerticalAlign::kTop, {150, 50, 238, 83}},
        AlignCase{TextHorizontalAlign::kCenter, TextVerticalAlign::kTop, {106, 50, 194, 83}},
        AlignCase{TextHorizontalAlign::kRight, TextVerticalAlign::kTop, {62, 50, 150, 83}},
        // The baseline 27 below the cell's top; the bottom 6 below the baseline.
        AlignCase{TextHorizontalAlign::kLeft, TextVerticalAlign::kBaseline, {150, 23, 238, 56}},
        AlignCase{TextHorizontalAlign::kRight, TextVerticalAlign::kBottom, {62, 17, 150, 50}}));

TEST(TextDrawing, TransparentLeavesTheGapsAndOpaqueFillsThem) {
  const auto font = fwtest::Font("Arial", -30);
  ASSERT_NE(font, nullptr);
  Canvas transparent(120, 60), opaque(120, 60);
  fw::TextStyle style = Opaque();
  ASSERT_TRUE(fw::DrawTextOnPixels(opaque.Buffer(), *font, 10, 10, "H H", style));
  style.opaque = false;
  ASSERT_TRUE(fw::DrawTextOnPixels(transparent.Buffer(), *font, 10, 10, "H H", style));

  EXPECT_EQ(opaque.Changed(), (PixelBox{10, 10, 62, 43}));
  // The space lies from 22 to 30 along the run; the cell's corners lie outside every glyph.
  for (const auto& [x, y] : {std::pair{10 + 26, 10 + 15}, {10, 10}, {61, 42}, {10, 42}}) {
    EXPECT_EQ(opaque.Pixel(x, y), kGreenPixel) << x << ", " << y;
    EXPECT_EQ(transparent.Pixel(x, y), 0xFFFFFFFFu) << x << ", " << y;
  }
  // The glyphs themselves are drawn in both, in the text colour (pure red at a stem's middle).
  const PixelBox ink = transparent.Changed();
  EXPECT_FALSE(ink.Empty());
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 62);
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 10 + 27);
  bool pureRed = false;
  for (int32_t x = ink.left; x < ink.right; ++x) pureRed |= transparent.Pixel(x, 25) == 0xFFFF0000;
  EXPECT_TRUE(pureRed);
}

TEST(TextDrawing, EscapementOf90DegreesRunsUpwards) {
  fw::LogicalFont request;
  request.faceName = "Arial";
  request.height = -30;
  request.escapement = 900;
  request.orientation = 900;
  const auto font = fw::SelectFont(request);
  ASSERT_NE(font, nullptr);
  Canvas canvas(120, 200);
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 50, 150, "HHHH", Opaque()));
  // The run goes up from (50, 150) for 88 pixels; the cell's top edge is now its left edge.
  const PixelBox box = canvas.Changed();
  EXPECT_NEAR(box.left, 50, 1);
  EXPECT_NEAR(box.right, 50 + 33, 1);
  EXPECT_NEAR(box.top, 150 - 88, 1);
  EXPECT_NEAR(box.bottom, 150, 1);

  const fw::TextAdvance advance = fw::MeasureTextRun(*font, "HHHH", Opaque());
  EXPECT_EQ(advance.width, 88);
  EXPECT_NEAR(advance.dx, 0, 1e-9);
  EXPECT_NEAR(advance.dy, -88, 1e-9);
}

// The ink of "HHHH" in 30-pixel Arial, drawn transparently at (40, 60) with the font's
// orientation and escapement; an empty box when the font or the drawing fails.
PixelBox InkOfTurnedRun(int32_t orientation, int32_t escapement) {
  fw::LogicalFont request;
  request.faceName = "Arial";
  request.height = -30;
  request.orientation = orientation;
  request.escapement = escapement;
  const auto font = fw::SelectFont(request);
  if (font == nullptr) return {};
  Canvas canvas(200, 100);
  fw::TextStyle style = Opaque();
  style.opaque = false;
  if (!fw::DrawTextOnPixels(canvas.Buffer(), *font, 40, 60, "HHHH", style)) return {};
  return canvas.Changed();
}

TEST(TextDrawing, GlyphsTurnWithTheirOrientationOnly) {
  // The line runs along x while each glyph lies on its side, turned about its origin on the
  // baseline (27 below the top at 60). The ink of "H" (PIL at 2048 pixels: left bearing 168,
  // ink width 1144, cap height 1409 units; at em 30: 2.46, 16.76, 20.64) turned by 90 degrees
  // lies left of each origin by the cap height, and above the baseline from 2.46 to 19.22.
  const PixelBox box = InkOfTurnedRun(900, 0);
  ASSERT_FALSE(box.Empty()) << "no font, or nothing drawn";
  EXPECT_NEAR(box.left, 40 - 20.64, 1);
  EXPECT_NEAR(box.right, 40 + 3 * 22, 1);  // the last origin: the run still moves along x
  EXPECT_NEAR(box.top, 87 - 19.22, 1);
  EXPECT_NEAR(box.bottom, 87 - 2.46, 1);
}

// Orientation and escapement are any 32-bit numbers in a metafile's font; the glyphs turn by
// their difference, which overflowed 32 bits for a font the metafile fuzzer made. Whole turns
// added to both change nothing: the ink is that of GlyphsTurnWithTheirOrientationOnly.
TEST(TextDrawing, TurnsBeyondTheIntegerRangeAreTheirRemainder) {
  constexpr int32_t kWholeTurns = 3600 * 596000;  // 2,145,600,000 tenths of a degree
  const PixelBox box = InkOfTurnedRun(900 + kWholeTurns, -kWholeTurns);
  ASSERT_FALSE(box.Empty()) << "no font, or nothing drawn";
  EXPECT_NEAR(box.left, 40 - 20.64, 1);
  EXPECT_NEAR(box.right, 40 + 3 * 22, 1);
  EXPECT_NEAR(box.top, 87 - 19.22, 1);
  EXPECT_NEAR(box.bottom, 87 - 2.46, 1);
}

TEST(TextDrawing, BoldIsDarker) {
  ASSERT_TRUE(fwtest::RegisterFixtureFonts());
  for (const char* face : {"Arial", "Noto Mono"}) {  // a bold face, and one made up
    Canvas normal(200, 60), bold(200, 60);
    fw::TextStyle style = Opaque();
    style.opaque = false;
    style.textColor = 0;
    ASSERT_TRUE(
        fw::DrawTextOnPixels(normal.Buffer(), *fwtest::Font(face, -30, 400), 5, 5, "HHHH", style));
    ASSERT_TRUE(
        fw::DrawTextOnPixels(bold.Buffer(), *fwtest::Font(face, -30, 700), 5, 5, "HHHH", style));
    EXPECT_GT(bold.Darkness(), normal.Darkness() * 13 / 10) << face;
  }
}

TEST(TextDrawing, UnderlineAndStrikeOutLieOnTheFaceLines) {
  // Spaces draw nothing, so only the lines change pixels. Underline: middle 27 + 2.08 below
  // the top, thickness 2.2 drawn as 2 whole rows from round(29.08 - 1) = 28. Strike-out: middle
  // 27 - 7.02 = 19.98, thickness 1.49 drawn as 1 row from round(19.98 - 0.5) = 19.
  struct Line {
    bool underline, strikeout;
    PixelBox box;
  };
  for (const Line& line : {Line{false, false, {}}, Line{true, false, {20, 38, 52, 40}},
                           Line{false, true, {20, 29, 52, 30}}}) {
    fw::LogicalFont request;
    request.faceName = "Arial";
    request.height = -30;
    request.underline = line.underline;
    request.strikeout = line.strikeout;
    const auto font = fw::SelectFont(request);
    ASSERT_NE(font, nullptr);
    Canvas canvas(100, 60);
    fw::TextStyle style;
    ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 20, 10, "    ", style));
    EXPECT_EQ(canvas.Changed(), line.box) << fwtest::Show(canvas.Changed());
    if (!line.box.Empty()) {
      EXPECT_EQ(canvas.Pixel(30, line.box.top), 0xFF000000);
    }
  }
}

TEST(TextDrawing, HeightScalesTheCell) {
  // Em 20: cell round(18.1) + round(4.24) = 22, "HHHH" 56. Em 40: 36 + 8 = 44, "HHHH" 116.
  // A cell height of 33 asks for an em of 29.54, made a whole 30: cell 33, "HHHH" 88.
  struct Size {
    int32_t height;
    PixelBox box;
  };
  for (const Size& size :
       {Size{-20, {10, 10, 66, 32}}, Size{-40, {10, 10, 126, 54}}, Size{33, {10, 10, 98, 43}}}) {
    Canvas canvas(200, 80);
    ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *fwtest::Font("Arial", size.height), 10, 10,
                                     "HHHH", Opaque()));
    EXPECT_EQ(canvas.Changed(), size.box) << size.height << ": " << fwtest::Show(canvas.Changed());
  }
}

TEST(TextDrawing, WidthStretchesTheGlyphs) {
  // Average width 20 of a face whose average is 1187 / 2048 em: the em is 34.51 wide, an "H"
  // (1479 units) round(24.92) = 25.
  fw::LogicalFont request;
  request.faceName = "Arial";
  request.height = -30;
  request.width = 20;
  Canvas canvas(200, 60);
  ASSERT_TRUE(
      fw::DrawTextOnPixels(canvas.Buffer(), *fw::SelectFont(request), 10, 10, "HHHH", Opaque()));
  EXPECT_EQ(canvas.Changed(), (PixelBox{10, 10, 110, 43})) << fwtest::Show(canvas.Changed());
}

TEST(TextDrawing, UnknownFaceStillDraws) {
  // The default sans (DejaVu Sans: ascent 1901, descent 483 of 2048) has a cell of 28 + 7.
  Canvas canvas(200, 60);
  fw::TextStyle style;
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *fwtest::Font("No Such Face 123", -30), 10, 10,
                                   "HHHH", style));
  const PixelBox box = canvas.Changed();
  ASSERT_FALSE(box.Empty());
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.bottom, 10 + 28);
  EXPECT_GE(box.left, 10);
}

TEST(TextDrawing, SpacingOfTheCallerReplacesTheFonts) {
  const auto font = fwtest::Font("Arial", -30);
  const double advances[] = {10, 10, 10};  // the fourth keeps its own 22
  fw::TextStyle style = Opaque();
  style.advances = advances;
  style.advanceCount = 3;
  EXPECT_EQ(fw::MeasureTextRun(*font, "HHHH", style).width, 52);
  style.advances = nullptr;
  style.characterExtra = 2;
  EXPECT_EQ(fw::MeasureTextRun(*font, "HHHH", style).width, 96);
  Canvas canvas(200, 60);
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 10, 10, "HHHH", style));
  EXPECT_EQ(canvas.Changed(), (PixelBox{10, 10, 106, 43}));
}

// Runs draw with a cairo context over the canvas's pixels, the way a caller that has its own
// context draws text.
template <typename Draw>
void WithContext(Canvas& canvas, Draw&& draw) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      canvas.Bytes(), CAIRO_FORMAT_ARGB32, canvas.Width(), canvas.Height(), 4 * canvas.Width());
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(TextDrawing, FollowsTheCallersTransform) {
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(300, 120);
  fw::TextAdvance advance;
  cairo_matrix_t after;
  WithContext(canvas, [&](cairo_t* cr) {
    cairo_scale(cr, 2, 2);
    advance = fw::DrawTextRun(cr, *font, 10, 5, "HHHH", Opaque());
    cairo_get_matrix(cr, &after);
  });
  EXPECT_EQ(advance.width, 88);  // in the caller's units
  EXPECT_EQ(after.xx, 2);        // the caller's state is back
  EXPECT_EQ(canvas.Changed(), (PixelBox{20, 10, 196, 76})) << fwtest::Show(canvas.Changed());
}

TEST(TextDrawing, ANonNumberLeavesTheCallersContextWorking) {
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(100, 50);
  WithContext(canvas, [&](cairo_t* cr) {
    fw::DrawTextRun(cr, *font, NAN, 5, "HHHH", Opaque());
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    fw::DrawTextRun(cr, *font, 5, 5, "H", Opaque());
  });
  EXPECT_EQ(canvas.Changed(), (PixelBox{5, 5, 27, 38}));
}

// FreeType takes no size from 65536 pixels an em, and the cairo below it then loses memory for
// every such size (the sanitizer build reports it at exit). An "H" of 40000 pixels an em, drawn
// twice as large by the caller's transform: Liberation Sans draws its left stem from 164 to 352
// units of 2048 across, and from 445 units below its ascent of 1854 (the cap height is 1409)
// down to the baseline, so the stem covers x 3203-6875 and y 8691-36211 of the cell, and the
// canvas lies inside it.
TEST(TextDrawing, GlyphsLargerThanFreeTypeTakesAreStillDrawn) {
  const auto font = fwtest::Font("Arial", -40000);
  Canvas canvas(40, 40);
  fw::TextStyle style;
  style.textColor = kRed;
  WithContext(canvas, [&](cairo_t* cr) {
    cairo_scale(cr, 2, 2);
    fw::DrawTextRun(cr, *font, -5000, -20000, "H", style);
  });
  for (int32_t y = 0; y < canvas.Height(); ++y)
    for (int32_t x = 0; x < canvas.Width(); ++x) ASSERT_EQ(canvas.Pixel(x, y), 0xFFFF0000u);
}

TEST(TextDrawing, KeepsTheAlphaBytes) {
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(120, 50, 0x40FFFFFF);
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 10, 10, "HHHH", Opaque()));
  EXPECT_EQ(canvas.Pixel(10, 10), 0x4000FF00u);
  for (int32_t y = 0; y < canvas.Height(); ++y)
    for (int32_t x = 0; x < canvas.Width(); ++x) ASSERT_EQ(canvas.Pixel(x, y) >> 24, 0x40u);
}

TEST(TextDrawing, PicturesWiderThanCairosLimitWork) {
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(40000, 40);
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 39900, 2, "HHHH", Opaque()));
  EXPECT_EQ(canvas.Changed(), (PixelBox{39900, 2, 39988, 35}));
}

TEST(TextDrawing, HugeGlyphsAreFilledNotMasked) {
  // At an em of 65535 (2048 units times 32) the left stem of "H" (PIL at 2048 pixels: from 168
  // to 359 units) covers x 5376 to 11488, and rows from the cap top (ascent 59328 - cap
  // 1409 x 32) to the baseline: a 64 x 64 window into it is solid text colour.
  const auto font = fwtest::Font("Arial", -1000000);
  ASSERT_NE(font, nullptr);
  Canvas canvas(64, 64);
  fw::TextStyle style;
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, -6000, -30000, "H", style));
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {30, 30}})
    EXPECT_EQ(canvas.Pixel(x, y), 0xFF000000) << x << ", " << y;
}

TEST(TextDrawing, FarAwayRunsAndMalformedBuffersDrawNothing) {
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(50, 50);
  const std::string longRun(20000, 'H');
  EXPECT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, -2e9, 10, longRun, Opaque()));
  EXPECT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 10, 2e9, "H", Opaque()));
  EXPECT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, NAN, 10, "H", Opaque()));
  fw::PixelBuffer bad = canvas.Buffer();
  bad.stride = 4 * 50 - 4;
  EXPECT_FALSE(fw::DrawTextOnPixels(bad, *font, 10, 10, "H", Opaque()));
  bad.stride = 4 * 50 + 2;
  EXPECT_FALSE(fw::DrawTextOnPixels(bad, *font, 10, 10, "H", Opaque()));
  bad = canvas.Buffer();
  bad.firstRow = nullptr;
  EXPECT_FALSE(fw::DrawTextOnPixels(bad, *font, 10, 10, "H", Opaque()));
  EXPECT_TRUE(canvas.Changed().Empty());
}

TEST(TextDrawing, LongRunThatStartsFarAwayReachesThePicture) {
  // 100000 glyphs of 22 pixels from x = -2199990: the last "H" but ... lands at 10 - 22 + ...
  // Only the glyphs that reach the picture are drawn, at their true places.
  const auto font = fwtest::Font("Arial", -30);
  Canvas canvas(50, 50);
  const std::string run(100000, 'H');
  ASSERT_TRUE(fw::DrawTextOnPixels(canvas.Buffer(), *font, 10 - 22.0 * 99999, 5, run, Opaque()));
  // The last glyph's cell starts at 10 and ends at 32.
  EXPECT_EQ(canvas.Changed(), (PixelBox{0, 5, 32, 38}));
}

struct PrefixCase {
  const char* text;
  size_t length;
  const char* prefix;
};

TEST(Utf8Prefix, NeverSplitsACharacter) {
  for (const PrefixCase& c :
       {PrefixCase{"abc", 10, "abc"}, PrefixCase{"abc", 2, "ab"},
        PrefixCase{"h\xC3\xA9llo", 2, "h"}, PrefixCase{"h\xC3\xA9llo", 3, "h\xC3\xA9"},
        PrefixCase{"\xE2\x82\xAC", 1, ""}, PrefixCase{"\xE2\x82\xAC", 2, ""},
        PrefixCase{"\xE2\x82\xAC", 3, "\xE2\x82\xAC"}, PrefixCase{"a\xF0\x9F\x98\x80", 4, "a"},
        PrefixCase{"\x80\x80\x80\x80x", 2, "\x80\x80"}, PrefixCase{"ab\xFF", 3, "ab\xFF"}}) {
    EXPECT_EQ(fw::Utf8Prefix(c.text, c.length), c.prefix) << c.text << " " << c.length;
  }
}

}  // namespace
