#include "core/trace.h"

#include <cstdarg>
#include <cstdio>

#include "core/settings.h"
#include "core/text_format.h"

bool TraceEnabled(int level) {
  const fw::Settings& settings = fw::GetSettings();
  return level <= settings.traceLevel && !settings.traceFile.empty();
}

void Trace(int level, const char* format, ...) {
  if (!TraceEnabled(level)) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string message = fw::FormatV(format, arguments);
  va_end(arguments);
  // Opened and closed per message so that the file is complete whenever the host dies.
  if (std::FILE* file = std::fopen(fw::GetSettings().traceFile.c_str(), "a")) {
    std::fwrite(message.data(), 1, message.size(), file);
    std::fclose(file);
  }
}
