// Font resolution and metrics. Expected faces come from fc-match; expected metrics from the
// faces' own tables, read by tests/fixtures/fonts/face_units.py, scaled by hand below.
#include "render/font_selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "text_canvas.h"

namespace {

std::string FileName(const fw::ResolvedFont& font) {
  return std::filesystem::path(font.FilePath()).filename().string();
}

struct FaceCase {
  const char* face;
  int32_t weight;
  bool italic;
  const char* file;
  bool syntheticBold;
  bool syntheticOblique;
};

class FaceResolution : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceResolution, PicksTheFaceAndWhatToMakeUp) {
  ASSERT_TRUE(fwtest::RegisterFixtureFonts());
  const FaceCase& c = GetParam();
  fw::LogicalFont request;
  request.faceName = c.face;
  request.height = -20;
  request.weight = c.weight;
  request.italic = c.italic;
  const auto font = fw::SelectFont(request);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FileName(*font), c.file);
  EXPECT_EQ(font->SyntheticBold(), c.syntheticBold);
  EXPECT_EQ(font->SyntheticOblique(), c.syntheticOblique);
}

// `fc-match "MS Sans Serif"` and `fc-match "No Such Face"` give DejaVuSans.ttf, the default sans.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceResolution,
    ::testing::Values(FaceCase{"Arial", 400, false, "LiberationSans-Regular.ttf", false, false},
                      FaceCase{"arial", 700, false, "LiberationSans-Bold.ttf", false, false},
                      FaceCase{"Arial", 400, true, "LiberationSans-Italic.ttf", false, false},
                      FaceCase{"Times New Roman", 400, false, "LiberationSerif-Regular.ttf", false,
                               false},
                      FaceCase{"Courier New", 0, false, "LiberationMono-Regular.ttf", false, false},
                      FaceCase{"", 400, false, "DejaVuSans.ttf", false, false},
                      FaceCase{"MS Sans Serif", 400, false, "DejaVuSans.ttf", false, false},
                      FaceCase{"No Such Face 123", 400, false, "DejaVuSans.ttf", false, false},
                      FaceCase{"Noto Mono", 700, false, "NotoMono-Regular.ttf", true, false},
                      FaceCase{"Noto Mono", 400, true, "NotoMono-Regular.ttf", false, true},
                      FaceCase{"Noto Mono", 900, true, "NotoMono-Regular.ttf", true, true}));

struct MetricsCase {
  const char* face;
  int32_t height;
  int32_t width;
  double emHeight, emWidth, ascent, descent, averageCharWidth;
};

class FontMetricsTest : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(FontMetricsTest, ScaleFromTheFaceTables) {
  const MetricsCase& c = GetParam();
  fw::LogicalFont request;
  request.faceName = c.face;
  request.height = c.height;
  request.width = c.width;
  const auto font = fw::SelectFont(request);
  ASSERT_NE(font, nullptr);
  const fw::FontMetrics& m = font->Metrics();
  EXPECT_NEAR(m.emHeight, c.emHeight, 1e-3);
  EXPECT_NEAR(m.emWidth, c.emWidth, 1e-3);
  EXPECT_EQ(m.ascent, c.ascent);
  EXPECT_EQ(m.descent, c.descent);
  EXPECT_EQ(m.cellHeight, c.ascent + c.descent);
  EXPECT_NEAR(m.internalLeading, c.ascent + c.descent - c.emHeight, 1e-3);
  EXPECT_NEAR(m.averageCharWidth, c.averageCharWidth, 1e-3);
}

// Liberation Sans: 2048 units per em, Windows ascent 1854 and descent 434 (cell 2288), average
// width 1187. Liberation Mono: ascent 1705, descent 615, average width 1229.
INSTANTIATE_TEST_SUITE_P(
    Heights, FontMetricsTest,
    ::testing::Values(
        // A negative height is the em: ascent 1854 * 30 / 2048 = 27.16, descent 6.36.
        MetricsCase{"Arial", -30, 0, 30, 30, 27, 6, 1187 * 30 / 2048.0},
        // A positive height is the cell: em 33 * 2048 / 2288 = 29.54, a whole 30.
        MetricsCase{"Arial", 33, 0, 30, 30, 27, 6, 1187 * 30 / 2048.0},
        // Height 0 is a cell of 16: em 14.32, a whole 14; ascent 12.67, descent 2.97.
        MetricsCase{"Arial", 0, 0, 14, 14, 13, 3, 1187 * 14 / 2048.0},
        // A width stretches the em horizontally until the average width is that width.
        MetricsCase{"Arial", -30, 20, 30, 20 * 2048 / 1187.0, 27, 6, 20},
        MetricsCase{"Arial", -30, -20, 30, 20 * 2048 / 1187.0, 27, 6, 20},
        // 1705 * 20 / 2048 = 16.65, 615 * 20 / 2048 = 6.01.
        MetricsCase{"Courier New", -20, 0, 20, 20, 17, 6, 1229 * 20 / 2048.0}));

TEST(FontLines, UnderlineAndStrikeOutFromTheFace) {
  const auto font = fwtest::Font("Arial", -30);
  ASSERT_NE(font, nullptr);
  const fw::FontMetrics& m = font->Metrics();
  // post: underline top -67, thickness 150, so its middle is 142 units below the baseline.
  EXPECT_NEAR(m.underlineOffset, 142 * 30 / 2048.0, 1e-3);
  EXPECT_NEAR(m.underlineThickness, 150 * 30 / 2048.0, 1e-3);
  // OS/2: strike-out top 530, size 102, so its middle is 479 units above the baseline.
  EXPECT_NEAR(m.strikeoutOffset, 479 * 30 / 2048.0, 1e-3);
  EXPECT_NEAR(m.strikeoutThickness, 102 * 30 / 2048.0, 1e-3);
}

TEST(FontSizes, AbsurdSizesAreBounded) {
  fw::LogicalFont request;
  request.faceName = "Arial";
  request.height = INT32_MIN;
  request.width = INT32_MIN;
  request.weight = INT32_MIN;
  const auto font = fw::SelectFont(request);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Metrics().emHeight, 65535);
  EXPECT_EQ(font->Metrics().emWidth, 65535);
  EXPECT_FALSE(font->SyntheticBold());
}

}  // namespace
