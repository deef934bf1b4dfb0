/*
 * Keeps a per-thread last system error and maps numbers to messages: an errno offset by
 * kSystemErrorBase is described by strerrordesc_np, and ERR_INVALID_DATA has its own fixed text.
 */
#include "core/system_error.h"

#include <cstring>

#include "core/error_codes.h"

namespace {
// Thread-local, so each thread reads only the errors it recorded itself.
thread_local int32_t t_lastSystemError = 0;
}

int32_t LastSystemError() {
  return t_lastSystemError;
}

void SetLastSystemError(int32_t number) {
  t_lastSystemError = number;
}

int32_t RecordErrno(int errnum) {
  t_lastSystemError = kSystemErrorBase + errnum;
  return t_lastSystemError;
}

std::optional<std::string> SystemErrorMessage(int32_t number) {
  if (number == ERR_INVALID_DATA) return std::string("The data is invalid.\n");
  // At or below the base there is no errno to describe: 1000 gives nothing, while 1002 looks up
  // errno 2.
  if (number <= kSystemErrorBase) return std::nullopt;
  const int errnum = number - kSystemErrorBase;
  const char* description = strerrordesc_np(errnum);
  if (description == nullptr) return std::nullopt;
  return std::string(description) + "\n";
}
