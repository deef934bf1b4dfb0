// The names batch gives its outputs and the line of its progress bar, without a module.
#include <gtest/gtest.h>

#include "output_pattern.h"
#include "progress_bar.h"

namespace fw::command {
namespace {

// Each pattern must be accepted before it is expanded. {dir} becomes "." when the input has no
// directory and stays empty before a leading slash. {stem} and {ext} split only the last component
// at its last dot, so "archive.tar.gz" gives "archive.tar" and "gz", and ".hidden" is all stem.
TEST(OutputPatternTest, PlaceholdersStandForPartsOfTheInputsName) {
  struct Case {
    const char* pattern;
    const char* input;
    const char* output;
  } cases[] = {
      {"thumbs/{stem}.jpg", "photos/2021/cat.png", "thumbs/cat.jpg"},
      {"{dir}/small/{name}.bmp", "photos/2021/cat.png", "photos/2021/small/cat.png.bmp"},
      {"{dir}/{stem}-{ext}.jpg", "cat.png", "./cat-png.jpg"},
      {"{dir}/{stem}.jpg", "/cat.png", "//cat.jpg"},
      {"out/{stem}.{ext}.jpg", "archive.tar.gz", "out/archive.tar.gz.jpg"},
      {"out/{stem}[{ext}].jpg", "README", "out/README[].jpg"},
      {"out/{stem}.jpg", ".hidden", "out/.hidden.jpg"},
      {"{dir}/{stem}{stem}.jpg", "a/b/c.d/e", "a/b/c.d/ee.jpg"},
      {"plain.jpg", "x/y.png", "plain.jpg"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_TRUE(CheckOutputPattern(c.pattern, problem)) << c.pattern << ": " << problem;
    EXPECT_EQ(ExpandOutputPattern(c.pattern, c.input), c.output) << c.pattern << " " << c.input;
  }
}

// Only the three lowercase placeholders pass, and every refusal must also give a reason.
TEST(OutputPatternTest, AnyOtherBraceIsRefused) {
  for (const char* pattern :
       {"", "{Stem}.jpg", "{stem.jpg", "{}.jpg", "a}.jpg", "{dir}/{", "{{stem}}.jpg"}) {
    std::string problem;
    EXPECT_FALSE(CheckOutputPattern(pattern, problem)) << pattern;
    EXPECT_FALSE(problem.empty()) << pattern;
  }
}

// The format comes from the last extension of the last path component, matched without regard to
// case. SaveMemberOf names the object's save method for a format.
TEST(OutputPatternTest, TheExtensionChoosesTheSave) {
  EXPECT_EQ(SaveFormatOf("a/b.jpg"), SaveFormat::Jpeg);
  EXPECT_EQ(SaveFormatOf("b.JPEG"), SaveFormat::Jpeg);
  EXPECT_EQ(SaveFormatOf("x.y/b.Bmp"), SaveFormat::Bmp);
  EXPECT_EQ(SaveFormatOf("b.jpg.png"), SaveFormat::Png);
  EXPECT_EQ(SaveFormatOf("a/b.WebP"), SaveFormat::Webp);
  EXPECT_EQ(SaveFormatOf("b.avif"), SaveFormat::Avif);
  EXPECT_STREQ(SaveMemberOf(SaveFormat::Png), "SaveToFileAsPng");
  EXPECT_STREQ(SaveMemberOf(SaveFormat::Webp), "SaveToFileAsWebp");
  EXPECT_STREQ(SaveMemberOf(SaveFormat::Avif), "SaveToFileAsAvif");
  // None of these yields a format: an unknown or non-final extension, a name with nothing before
  // its dot, an empty extension, or one that only starts like a known extension.
  for (const char* output :
       {"b.gif", "b.png.tif", "x.jpg/b", "jpg", ".jpg", "out/.bmp", "b.", "b.webpx", "b.avi"}) {
    EXPECT_FALSE(SaveFormatOf(output).has_value()) << output;
  }
}

// The bar fills done/total of 24 cells with '=', rounded down, then adds '>', so 3 of 7 gives 10
// cells. A finished or 0-of-0 job fills all 24 cells and shows no arrow. Time left is (total -
// done) / rate.
TEST(ProgressLineTest, ShowsDoneRateTimeLeftAndFailures) {
  struct Case {
    Progress progress;
    const char* line;
  } cases[] = {
      // Nothing done yet: no rate, no estimate.
      {{0, 500, 0, 0.0}, "[>                       ] 0/500  0.0 files/s  --:-- left  0 failed"},
      // 125 of 500 in 5 s: 25 files/s, 375 left take 15 s; a quarter of 24 cells.
      {{125, 500, 2, 5.0}, "[======>                 ] 125/500  25.0 files/s  0:15 left  2 failed"},
      // 1 of 4000 in 2 s: 3999 files at 0.5/s take 7998 s = 2:13:18.
      {{1, 4000, 0, 2.0}, "[>                       ] 1/4000  0.5 files/s  2:13:18 left  0 failed"},
      // 3 of 7 in 1 s: 4 left take 1.33 s, shown rounded up.
      {{3, 7, 1, 1.0}, "[==========>             ] 3/7  3.0 files/s  0:02 left  1 failed"},
      {{500, 500, 7, 20.0},
       "[========================] 500/500  25.0 files/s  0:00 left  7 failed"},
      {{0, 0, 0, 0.0}, "[========================] 0/0  0.0 files/s  0:00 left  0 failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressLine(c.progress), c.line);
}

// Seconds round up, hours appear only from 3600 on, negatives clamp to 0:00 and huge values cap at
// 99:59:59.
TEST(ProgressLineTest, ClockTextRoundsUpAndCaps) {
  EXPECT_EQ(ClockText(0), "0:00");
  EXPECT_EQ(ClockText(0.2), "0:01");
  EXPECT_EQ(ClockText(59.5), "1:00");
  EXPECT_EQ(ClockText(3599), "59:59");
  EXPECT_EQ(ClockText(3600), "1:00:00");
  EXPECT_EQ(ClockText(-5), "0:00");
  EXPECT_EQ(ClockText(1e300), "99:59:59");
}

}  // namespace
}  // namespace fw::command
