// How the settings read FRAMEWRIGHT_MAX_MEMORY: a plain number of bytes within range, else the
// default of 1 GiB.
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/scoped_variable.h"

namespace {

using fwtest::ScopedVariable;

constexpr int64_t kDefault = int64_t{1} << 30;

TEST(SettingsTest, MaxMemoryTakesBytesWithinRangeAndKeepsTheDefaultOtherwise) {
  const struct {
    std::optional<std::string> value;
    int64_t read;
  } cases[] = {
      {std::nullopt, kDefault},
      {"", kDefault},
      {"67108864", 67108864},
      {"1", 1},
      {"4294967296", int64_t{1} << 32},       // beyond 32 bits
      {"281474976710656", int64_t{1} << 48},  // the largest taken
      {"281474976710657", kDefault},          // one more
      {"99999999999999999999999", kDefault},  // beyond 64 bits
      {"0", kDefault},
      {"-67108864", kDefault},
      {"64M", kDefault},
      {"1e9", kDefault},
      {"0x4000000", kDefault},
      {"67108864 ", kDefault},
      {"sixty-four", kDefault},
  };
  for (const auto& c : cases) {
    const ScopedVariable variable("FRAMEWRIGHT_MAX_MEMORY", c.value);
    EXPECT_EQ(fw::ReadSettings().maxMemory, c.read) << "'" << c.value.value_or("(unset)") << "'";
  }
}

}  // namespace
