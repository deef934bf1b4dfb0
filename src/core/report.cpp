/*
 * Turns a failure into a level-0 trace line, a last-error record and a thrown CTextException;
 * ReportFailureF formats its text first and passes it on with detail 0.
 */
#include "core/report.h"

#include <cstdarg>

#include "core/last_error.h"
#include "core/text_exception.h"
#include "core/text_format.h"
#include "core/trace.h"

void ReportFailure(int32_t code, const char* text, intptr_t detail) {
  const std::string formatted = fw::Format("Decoder error: %s\n", text);
  Trace(0, "%s", formatted.c_str());
  // The record gets the bare text, while the trace and the exception carry the prefixed,
  // line-ended one.
  SetLastError(code, detail, text);
  throw CTextException(code, formatted.c_str());
}

void ReportFailureF(int32_t code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = fw::FormatV(format, arguments);
  va_end(arguments);
  ReportFailure(code, text.c_str());
}
