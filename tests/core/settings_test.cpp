// How the settings read the environment: FRAMEWRIGHT_MAX_MEMORY as a plain number of bytes within
// range, else the default of 1 GiB; every value of the wrong form a problem that names the
// setting, the value, the form it takes and the default used; the media services' list.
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
    const fw::Settings settings = fw::ReadSettings();
    EXPECT_EQ(settings.maxMemory, c.read) << "'" << c.value.value_or("(unset)") << "'";
    // Unset and empty keep the default quietly; every other value that is not read is wrong.
    const bool quiet = !c.value || c.value->empty() || c.read != kDefault;
    EXPECT_EQ(settings.problems.size(), quiet ? 0u : 1u) << "'" << c.value.value_or("(unset)");
  }
}

TEST(SettingsTest, AValueOfTheWrongFormNamesTheSettingAndTheFormItTakes) {
  const struct {
    const char* name;
    const char* value;
    const char* text;
    const char* fallback;
  } cases[] = {
      {"FRAMEWRIGHT_MAX_PIXELS", "abc",
       "FRAMEWRIGHT_MAX_PIXELS=abc is not a whole number from 1 to 2147483648", "268435456"},
      {"FRAMEWRIGHT_MAX_PIXELS", "0",
       "FRAMEWRIGHT_MAX_PIXELS=0 is not a whole number from 1 to 2147483648", "268435456"},
      {"FRAMEWRIGHT_TRACE_LEVEL", "4",
       "FRAMEWRIGHT_TRACE_LEVEL=4 is not a whole number from 0 to 3", "0"},
      {"FRAMEWRIGHT_MAX_MEMORY", "1G",
       "FRAMEWRIGHT_MAX_MEMORY=1G is not a whole number from 1 to 281474976710656", "1073741824"},
      {"FRAMEWRIGHT_DECODE_LZW", "yes", "FRAMEWRIGHT_DECODE_LZW=yes is not 1 (on) or 0 (off)", "0"},
      {"FRAMEWRIGHT_MEDIA_SERVICES", "avi,grpah",
       "FRAMEWRIGHT_MEDIA_SERVICES=avi,grpah is not a comma list of avi, graph, quicktime and "
       "mediadet",
       "all four"},
  };
  for (const auto& c : cases) {
    const ScopedVariable variable(c.name, std::string(c.value));
    const fw::Settings settings = fw::ReadSettings();
    ASSERT_EQ(settings.problems.size(), 1u) << c.name;
    EXPECT_EQ(settings.problems[0].Text(), c.text);
    EXPECT_EQ(settings.problems[0].fallback, c.fallback);
  }
  const fw::Settings defaults;
  const ScopedVariable pixels("FRAMEWRIGHT_MAX_PIXELS", std::string("12x"));
  EXPECT_EQ(fw::ReadSettings().maxPixels, defaults.maxPixels);
}

TEST(SettingsTest, MediaServicesAreAListOfTheFourNames) {
  const struct {
    std::optional<std::string> value;
    bool avi, graph, quickTime, detector;
  } cases[] = {
      {std::nullopt, true, true, true, true},
      {"", false, false, false, false},
      {"avi", true, false, false, false},
      {" QuickTime , MediaDet", false, false, true, true},
      {"graph,,avi", true, true, false, false},
      {"avi,bogus", true, true, true, true},  // of the wrong form: the default, all four
  };
  for (const auto& c : cases) {
    const ScopedVariable variable("FRAMEWRIGHT_MEDIA_SERVICES", c.value);
    const fw::Settings settings = fw::ReadSettings();
    const std::string shown = c.value.value_or("(unset)");
    EXPECT_EQ(settings.mediaAvi, c.avi) << shown;
    EXPECT_EQ(settings.mediaGraph, c.graph) << shown;
    EXPECT_EQ(settings.mediaQuickTime, c.quickTime) << shown;
    EXPECT_EQ(settings.mediaDetector, c.detector) << shown;
  }
}

}  // namespace
