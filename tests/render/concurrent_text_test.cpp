// The font layer used by several threads at once, as pictures being captioned on a server's
// request threads use it: resolving faces through fontconfig, reading their metrics with
// FreeType, and drawing with cairo, each thread must get what one thread alone gets. Expected
// faces come from fc-match (see font_selection_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "text_canvas.h"

namespace {

struct Request {
  const char* face;
  int32_t height;
  int32_t weight;
  bool italic;
  const char* file;  // fc-match's choice
};

// Regular, bold and italic faces of several families, the default sans, and a face that is made
// bold by emboldening its outlines.
const Request kRequests[] = {
    {"Arial", -24, 400, false, "LiberationSans-Regular.ttf"},
    {"Arial", 30, 700, false, "LiberationSans-Bold.ttf"},
    {"Times New Roman", -20, 400, true, "LiberationSerif-Italic.ttf"},
    {"Courier New", -18, 400, false, "LiberationMono-Regular.ttf"},
    {"", 0, 400, false, "DejaVuSans.ttf"},
    {"Noto Mono", -22, 700, false, "NotoMono-Regular.ttf"},
};

// A font's choice, its metrics, and a run of text drawn with it.
struct Drawing {
  std::string file;
  double ascent = 0, descent = 0, averageCharWidth = 0, advance = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Drawing&) const = default;
};

constexpr const char* kText = "Quartz glyph, jövő 42";

Drawing Draw(const fw::ResolvedFont& font) {
  Drawing drawing;
  drawing.file = std::filesystem::path(font.FilePath()).filename().string();
  drawing.ascent = font.Metrics().ascent;
  drawing.descent = font.Metrics().descent;
  drawing.averageCharWidth = font.Metrics().averageCharWidth;
  fw::TextStyle style;
  style.textColor = 0x203040;
  drawing.advance = fw::MeasureTextRun(font, kText, style).width;
  fwtest::Canvas canvas(320, 48);
  if (fw::DrawTextOnPixels(canvas.Buffer(), font, 4, 6, kText, style))
    drawing.pixels.assign(canvas.Bytes(), canvas.Bytes() + 320 * 48 * 4);
  return drawing;
}

std::vector<Drawing> Survey() {
  std::vector<Drawing> drawings;
  for (const Request& r : kRequests) {
    fw::LogicalFont request;
    request.faceName = r.face;
    request.height = r.height;
    request.weight = r.weight;
    request.italic = r.italic;
    const auto font = fw::SelectFont(request);
    drawings.push_back(font ? Draw(*font) : Drawing{});
  }
  return drawings;
}

constexpr int kThreads = 3;

TEST(ConcurrentText, ThreadsResolvingAndDrawingAtOnceGetWhatOneThreadGets) {
  ASSERT_TRUE(fwtest::RegisterFixtureFonts());
  const std::vector<Drawing> alone = Survey();
  ASSERT_EQ(alone.size(), std::size(kRequests));
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(alone[i].file, kRequests[i].file) << i;
    EXPECT_FALSE(alone[i].pixels.empty()) << i;
    EXPECT_GT(alone[i].advance, 0) << i;
  }

  std::vector<std::vector<Drawing>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&found, t] { found[t] = Survey(); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < alone.size(); ++i)
      EXPECT_TRUE(found[t][i] == alone[i]) << "thread " << t << ", request " << i;
  }
}

// A resolved font is immutable and may be shared: several threads drawing with the same one at
// once each get the picture one thread gets.
TEST(ConcurrentText, ThreadsDrawingWithOneSharedFontGetWhatOneThreadGets) {
  const auto font = fwtest::Font("Arial", -26, 700);
  ASSERT_NE(font, nullptr);
  const Drawing alone = Draw(*font);
  EXPECT_EQ(alone.file, "LiberationSans-Bold.ttf");
  ASSERT_FALSE(alone.pixels.empty());

  std::vector<std::vector<Drawing>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) found[t].push_back(Draw(*font));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const Drawing& drawing : found[t]) EXPECT_TRUE(drawing == alone) << "thread " << t;
  }
}

}  // namespace
