#pragma once

#include <cstdint>
#include <optional>
#include <string>

// System error numbers, the stand-in for the platform's "last error": an operating-system
// failure is 1000 + errno; 13 means "no system error known".
inline constexpr int32_t kSystemErrorBase = 1000;

int32_t LastSystemError();
void SetLastSystemError(int32_t number);

// 1000 + errnum, also stored as this thread's last system error.
int32_t RecordErrno(int errnum);

// The message of a system error number, ending in a line break, or nothing for numbers that
// have none.
std::optional<std::string> SystemErrorMessage(int32_t number);
