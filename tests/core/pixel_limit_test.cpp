// The pixel limit at its default of 2^28 pixels (FRAMEWRIGHT_MAX_PIXELS is not set here).
#include "core/pixel_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"

namespace {

// The same limit, 268435456, that the report text names. The one-argument form must accept 0 and
// the limit itself and refuse one more.
constexpr int64_t kLimit = int64_t{1} << 28;

TEST(PixelLimitTest, HoldsPicturesToTheLimit) {
  EXPECT_TRUE(fw::WithinPixelLimit(0));
  EXPECT_TRUE(fw::WithinPixelLimit(kLimit));
  EXPECT_FALSE(fw::WithinPixelLimit(kLimit + 1));

  struct Case {
    int64_t width, height;
    bool within;
  };
  // The product must not wrap. 2^32 by 2^32 is 2^64, which is 0 in 64 bits, and max by 2 would be
  // negative, so both must be refused rather than pass.
  const Case cases[] = {
      {16384, 16384, true},  // exactly 2^28
      {16384, 16385, false},
      {kLimit, 1, true},
      {1, kLimit + 1, false},
      {int64_t{1} << 32, int64_t{1} << 32, false},  // the product overflows 64 bits
      {std::numeric_limits<int64_t>::max(), 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::WithinPixelLimit(c.width, c.height), c.within) << c.width << " x " << c.height;
  }
}

TEST(PixelLimitTest, ReportsCodeNineWithItsText) {
  // Cleared first, so the record checked after the catch can only come from ReportImageTooLarge.
  ClearLastError();
  try {
    fw::ReportImageTooLarge();
    // Reached only if ReportImageTooLarge returns instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
  }
  EXPECT_EQ(LastError().code, ERR_IMAGE_TOO_LARGE);
  EXPECT_STREQ(LastError().text,
               "Maximum size for image was exceeded. The picture has more pixels than the limit of "
               "268435456 (FRAMEWRIGHT_MAX_PIXELS).");
}

}  // namespace
