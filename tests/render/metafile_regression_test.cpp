// Metafiles the fuzz targets found faults with, played whole onto a canvas of their frame. The
// faults were undefined behaviour, which the sanitizer build reports; every build checks that
// the picture is still drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/metafile_frame.h"
#include "render/metafile_render.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream file(std::string(FIXTURES_DIR) + "/fuzz/metafile/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An EMF text record whose font's orientation minus escapement overflowed 32 bits.
TEST(MetafileRegression, TextWhoseTurnsOverflowIsDrawn) {
  const std::vector<uint8_t> data = Fixture("text_turn_overflow.emf");
  fw::MetafileFrame frame;
  ASSERT_TRUE(fw::ReadMetafileFrame(data.data(), data.size(), fw::MetafileKind::kEmf, frame));
  ASSERT_GT(frame.width, 0);
  ASSERT_GT(frame.height, 0);
  ASSERT_LE(int64_t{frame.width} * frame.height, 1 << 20);
  const size_t stride = 4 * size_t(frame.width);
  std::vector<uint8_t> pixels(stride * size_t(frame.height), 0xFF);
  fw::PlayMetafile(data.data(), data.size(), frame,
                   {pixels.data(), frame.width, frame.height, stride});
  size_t changed = 0;
  for (const uint8_t byte : pixels) changed += byte != 0xFF;
  EXPECT_GT(changed, 0u);
}

}  // namespace
