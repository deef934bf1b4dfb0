// Runs with FRAMEWRIGHT_MAX_PIXELS=abc, FRAMEWRIGHT_DECODE_LZW=yes and FRAMEWRIGHT_TRACE_FILE set
// by the CTest registration: the library keeps the defaults of the settings it cannot read and says
// so in its trace, once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/pixel_limit.h"
#include "core/settings.h"

namespace {

TEST(SettingsFallbackTest, ValuesOfTheWrongFormKeepTheDefaultAndAreTraced) {
  const char* path = std::getenv("FRAMEWRIGHT_TRACE_FILE");
  ASSERT_NE(path, nullptr) << "run through CTest, which sets the environment";
  std::filesystem::remove(path);

  const fw::Settings defaults;
  EXPECT_EQ(fw::GetSettings().maxPixels, defaults.maxPixels);
  EXPECT_FALSE(fw::GetSettings().decodeLzw);
  EXPECT_TRUE(fw::WithinPixelLimit(defaults.maxPixels));
  EXPECT_FALSE(fw::WithinPixelLimit(defaults.maxPixels + 1));

  std::ifstream in(path);
  std::ostringstream trace;
  trace << in.rdbuf();
  EXPECT_EQ(trace.str(),
            "FRAMEWRIGHT_MAX_PIXELS=abc is not a whole number from 1 to 2147483648; the default, "
            "268435456, is used.\n"
            "FRAMEWRIGHT_DECODE_LZW=yes is not 1 (on) or 0 (off); the default, 0, is used.\n");
}

}  // namespace
