// Runs with FRAMEWRIGHT_DECODE_LZW=1 set by the CTest registration (run the program directly with
// the same variable), like every case of this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/settings.h"

namespace {

TEST(LzwSetting, IsOnInThisProgram) {
  ASSERT_TRUE(fw::GetSettings().decodeLzw)
      << "this program's cases need FRAMEWRIGHT_DECODE_LZW=1 in the environment";
}

// Sets the variable (or removes it, for nullopt) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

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
