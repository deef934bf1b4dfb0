/*
 * With a request of 0, PickTargetDepth picks 8 for native depths up to 8 and 32 above that, and it
 * returns any nonzero request unchanged whatever the native depth.
 */
#include "core/pick_target_depth.h"

#include <gtest/gtest.h>

namespace {

TEST(PickTargetDepthTest, ZeroRequestFollowsNativeDepth) {
  struct Case {
    int native;
    int requested;
    int expected;
  };
  const Case cases[] = {
      {1, 0, 8},   {4, 0, 8},   {8, 0, 8},   {9, 0, 32}, {16, 0, 32},
      {24, 0, 32}, {32, 0, 32}, {1, 32, 32}, {32, 8, 8}, {24, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickTargetDepth(c.native, c.requested), c.expected)
        << "native " << c.native << ", requested " << c.requested;
  }
}

}  // namespace
