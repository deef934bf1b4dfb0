#pragma once

#include <cstdint>

// Codes carried by CTextException and by the last-error record. Numbers from 13 upwards are
// system error numbers (see system_error.h); 13 itself means "no system error known".
enum ErrorCode : int32_t {
  ERR_DAMAGED_FORMAT = 1,
  ERR_UNKNOWN_FORMAT = 2,
  ERR_PATH_NOT_FOUND = 3,
  ERR_FILE_NOT_FOUND = 4,
  ERR_ACCESS_DENIED = 5,
  ERR_UNSUPPORTED_FORMAT = 6,
  ERR_INTERNAL = 7,
  ERR_UNRECOGNIZED_TYPE = 8,
  ERR_IMAGE_TOO_LARGE = 9,
  ERR_NO_MEMORY = 10,
  ERR_END_OF_FILE = 11,
  ERR_DETAILED = 12,
  ERR_INVALID_DATA = 13,
};

// The vendor's support address, as it appears in the fixed texts.
inline constexpr const char kSupportAddress[] = "support@tessarine.example";
