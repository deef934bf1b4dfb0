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

// Only the exact value 1 switches it on; 0, empty or unset leave it off, and anything else is a
// value of the wrong form, which leaves it off too.
TEST(LzwSetting, OnlyTheExactValueOneSwitchesItOn) {
  const struct {
    std::optional<std::string> value;
    bool on;
    bool wrongForm;
  } cases[] = {
      {"1", true, false},  {std::nullopt, false, false}, {"", false, false},
      {"0", false, false}, {"01", false, true},          {"1 ", false, true},
      {" 1", false, true}, {"yes", false, true},         {"true", false, true},
      {"on", false, true}, {"2", false, true},           {"-1", false, true},
  };
  for (const auto& c : cases) {
    ScopedVariable variable("FRAMEWRIGHT_DECODE_LZW", c.value);
    const fw::Settings settings = fw::ReadSettings();
    EXPECT_EQ(settings.decodeLzw, c.on) << "'" << c.value.value_or("(unset)") << "'";
    EXPECT_EQ(settings.problems.size(), c.wrongForm ? 1u : 0u)
        << "'" << c.value.value_or("(unset)") << "'";
  }
  // The process keeps what it read first.
  EXPECT_TRUE(fw::GetSettings().decodeLzw);
}

}  // namespace
