#include "core/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fw {
namespace {

// A number from the environment; malformed or out-of-range values keep the default.
int64_t NumberFromEnvironment(const char* name, int64_t fallback, int64_t low, int64_t high) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return fallback;
  return value;
}

// A switch that is on only for the exact text "1": anything else, including "yes" or "true",
// leaves the default, so that a typo never turns on behaviour a deployment did not ask for.
bool SwitchFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, "1") == 0;
}

}  // namespace

Settings ReadSettings() {
  Settings settings;
  settings.traceLevel = static_cast<int>(NumberFromEnvironment("FRAMEWRIGHT_TRACE_LEVEL", 0, 0, 3));
  if (const char* file = std::getenv("FRAMEWRIGHT_TRACE_FILE")) settings.traceFile = file;
  // Above 2^31 pixels a 32-bit row table and the encoders' size estimates stop being meaningful.
  settings.maxPixels =
      NumberFromEnvironment("FRAMEWRIGHT_MAX_PIXELS", settings.maxPixels, 1, int64_t{1} << 31);
  settings.maxMemory =
      NumberFromEnvironment("FRAMEWRIGHT_MAX_MEMORY", settings.maxMemory, 1, kLargestMaxMemory);
  settings.decodeLzw = SwitchFromEnvironment("FRAMEWRIGHT_DECODE_LZW");
  return settings;
}

const Settings& GetSettings() {
  static const Settings settings = ReadSettings();
  return settings;
}

}  // namespace fw
