/*
 * RecordErrno must turn an errno value into 1000 plus that value, and it must both return and
 * store that number. SystemErrorMessage must give newline-ended text for 13 and for those offset
 * numbers, and nothing for 0, 5 or 14.
 */
#include "core/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace {

TEST(SystemErrorTest, RecordErrnoReturnsAndStoresTheNumber) {
  for (const int errnum : {ENOENT, EACCES, EIO}) {
    SCOPED_TRACE(errnum);
    // Reset to 0 so the stored value can only come from this call.
    SetLastSystemError(0);
    EXPECT_EQ(RecordErrno(errnum), 1000 + errnum);
    EXPECT_EQ(LastSystemError(), 1000 + errnum);
  }
}

TEST(SystemErrorTest, MessagesExistForInvalidDataAndErrnoNumbers) {
  struct Case {
    int32_t number;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {13, "The data is invalid.\n"},
      {0, std::nullopt},
      {5, std::nullopt},
      {14, std::nullopt},
      {1000 + ENOENT, std::string(strerrordesc_np(ENOENT)) + "\n"},
      {1000 + EACCES, std::string(strerrordesc_np(EACCES)) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(SystemErrorMessage(c.number), c.expected);
  }
}

}  // namespace
