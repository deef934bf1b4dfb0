// Runs with FRAMEWRIGHT_DECODE_LZW=1 set by the CTest registration (run the program directly with
// the same variable), like every case of this program.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/settings.h"
#include "support/scoped_variable.h"

namespace {

TEST(LzwSetting, IsOnInThisProgram) {
  ASSERT_TRUE(fw::GetSettings().decodeLzw)
      << "this program's cases need FRAMEWRIGHT_DECODE_LZW=1 in the environment";
}

using fwtest::ScopedVariable;

TEST(LzwSetting, OnlyTheExactValueOneSwitchesItOn) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {"1", true},     {std::nullopt, false}, {"", false},   {"0", false},
      {"01", false},   {"1 ", false},         {" 1", false}, {"yes", false},
      {"true", false}, {"on", false},         {"2", false},  {"-1", false},
  };
  for (const auto& c : cases) {
    ScopedVariable variable("FRAMEWRIGHT_DECODE_LZW", c.value);
    EXPECT_EQ(fw::ReadSettings().decodeLzw, c.on) << "'" << c.value.value_or("(unset)") << "'";
  }
  // The process keeps what it read first.
  EXPECT_TRUE(fw::GetSettings().decodeLzw);
}

}  // namespace
