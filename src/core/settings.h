#pragma once

#include <cstdint>
#include <string>

namespace fw {

// The largest memory budget the settings take: far beyond any machine, and small enough that
// sizes derived from it never overflow.
inline constexpr int64_t kLargestMaxMemory = int64_t{1} << 48;

// The library's own settings, read from FRAMEWRIGHT_* environment variables once, on first use,
// and never changed afterwards (so any thread may read them without locks).
struct Settings {
  int traceLevel = 0;             // FRAMEWRIGHT_TRACE_LEVEL: 0 errors ... 3 details
  std::string traceFile;          // FRAMEWRIGHT_TRACE_FILE: empty = no trace
  int64_t maxPixels = 268435456;  // FRAMEWRIGHT_MAX_PIXELS: largest bitmap, in pixels
  // FRAMEWRIGHT_MAX_MEMORY: what one load or edit may allocate, in bytes (memory_budget.h).
  int64_t maxMemory = int64_t{1} << 30;
  // FRAMEWRIGHT_DECODE_LZW=1 (exactly): GIF files and LZW-compressed TIFF files are decoded
  // instead of refused with the LZW notice.
  bool decodeLzw = false;
};

// The settings of this process, read on first use.
const Settings& GetSettings();

// The settings as the environment holds them now, for checking how values are read; the library
// itself only uses GetSettings.
Settings ReadSettings();

}  // namespace fw
