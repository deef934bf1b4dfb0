#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// The largest memory budget the settings take: far beyond any machine, and small enough that
// sizes derived from it never overflow.
inline constexpr int64_t kLargestMaxMemory = int64_t{1} << 48;
// The largest pixel limit: above 2^31 pixels a 32-bit row table and the encoders' size estimates
// stop being meaningful.
inline constexpr int64_t kLargestMaxPixels = int64_t{1} << 31;

// A setting the environment holds a value of the wrong form for: the library then keeps the
// setting's default (and says so in the trace); the command and serve refuse to start.
struct SettingProblem {
  std::string name;      // FRAMEWRIGHT_...
  std::string value;     // as the environment holds it
  std::string accepted;  // the form it takes: "a whole number from 1 to 2147483648"
  std::string fallback;  // the default used instead: "268435456"

  // "FRAMEWRIGHT_MAX_PIXELS=abc is not a whole number from 1 to 2147483648"
  std::string Text() const;
};

// The library's own settings, read from FRAMEWRIGHT_* environment variables once, on first use,
// and never changed afterwards (so any thread may read them without locks).
struct Settings {
  int traceLevel = 0;             // FRAMEWRIGHT_TRACE_LEVEL: 0 errors ... 3 details
  std::string traceFile;          // FRAMEWRIGHT_TRACE_FILE: empty = no trace
  int64_t maxPixels = 268435456;  // FRAMEWRIGHT_MAX_PIXELS: largest bitmap, in pixels
  // FRAMEWRIGHT_MAX_MEMORY: what one load or edit may allocate, in bytes (memory_budget.h).
  int64_t maxMemory = int64_t{1} << 30;
  // FRAMEWRIGHT_DECODE_LZW: 1 decodes GIF files and LZW-compressed TIFF files instead of
  // refusing them with the LZW notice; 0 (or nothing) keeps the notice.
  bool decodeLzw = false;
  // FRAMEWRIGHT_MEDIA_SERVICES: the media access paths to use, from a comma list of avi, graph,
  // quicktime and mediadet (any case, blanks ignored); unset for all four, empty for none.
  bool mediaAvi = true;
  bool mediaGraph = true;
  bool mediaQuickTime = true;
  bool mediaDetector = true;
  // The values of the wrong form, each replaced by its default above.
  std::vector<SettingProblem> problems;
};

// The settings of this process, read on first use; a problem with them is written to the trace
// (at level 0) once.
const Settings& GetSettings();

// The settings as the environment holds them now, for checking how values are read and for the
// command to refuse bad ones before it starts; the library itself only uses GetSettings.
Settings ReadSettings();

}  // namespace fw
