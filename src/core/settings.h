#pragma once

#include <cstdint>
#include <string>

namespace fw {

// The library's own settings, read from FRAMEWRIGHT_* environment variables once, on first use,
// and never changed afterwards (so any thread may read them without locks).
struct Settings {
  int traceLevel = 0;             // FRAMEWRIGHT_TRACE_LEVEL: 0 errors ... 3 details
  std::string traceFile;          // FRAMEWRIGHT_TRACE_FILE: empty = no trace
  int64_t maxPixels = 268435456;  // FRAMEWRIGHT_MAX_PIXELS: largest bitmap, in pixels
};

const Settings& GetSettings();

}  // namespace fw
