/*
 * Holds each thread's last failure record and fills or clears it in place.
 */
#include "core/last_error.h"

#include <cstring>

namespace {
thread_local LastErrorRecord t_record;
}

LastErrorRecord& LastError() {
  return t_record;
}

void ClearLastError() {
  t_record.code = 0;
  t_record.detail = 0;
}

void SetLastError(int32_t code, intptr_t detail, const char* text) {
  if (text == nullptr) text = "";
  // At most 999 bytes are copied, so a longer text is cut and the terminator always fits.
  const size_t length = strnlen(text, LastErrorRecord::kTextSize - 1);
  std::memmove(t_record.text, text, length);
  t_record.text[length] = '\0';
  t_record.code = code;
  t_record.detail = detail;
}
