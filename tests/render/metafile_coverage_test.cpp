// What a playback's drawing operations cover: the box a measuring playback collects, and the
// pixel budget of a drawing playback, 2^30 = 1073741824 canvas pixels, where every operation
// costs the pixels of its box on the canvas plus one canvas row.

#include <gtest/gtest.h>

#include <cmath>

#include "render/metafile_coverage.h"

namespace {

using fw::MetafileCoverage;

TEST(MetafileCoverage, MeasuringCollectsTheBoxAndDrawsNothing) {
  MetafileCoverage coverage(true);
  EXPECT_TRUE(coverage.Drawn().empty);
  // Corners in either order.
  EXPECT_FALSE(coverage.Afford(10, 20, 5, 8));
  EXPECT_FALSE(coverage.Afford(-3, 50, 0, 40));
  // A box that is not finite adds nothing.
  EXPECT_FALSE(coverage.Afford(0, 0, INFINITY, 100));
  EXPECT_FALSE(coverage.Afford(NAN, 0, 1, 1));
  const fw::DrawnBox& box = coverage.Drawn();
  EXPECT_FALSE(box.empty);
  EXPECT_EQ(box.left, -3);
  EXPECT_EQ(box.top, 8);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 50);
}

// Counts the operations over the given box that are drawn before the budget runs out (stopping
// at two million, should it never run out), and checks that nothing more is drawn after that.
int AffordableOperations(double x1, double y1, double x2, double y2) {
  MetafileCoverage coverage(false);
  coverage.SetCanvasSize(1000, 1000);
  int drawn = 0;
  while (drawn < 2000000 && coverage.Afford(x1, y1, x2, y2)) ++drawn;
  EXPECT_FALSE(coverage.Afford(0, 0, 0, 0));
  return drawn;
}

// A whole 1000 x 1000 canvas costs 1000000 + 1000 pixels: 1072 of them fit in 1073741824
// (1073 would need 1074073000). A box far larger than the canvas costs only its part on it.
TEST(MetafileCoverage, BudgetCountsThePixelsOnTheCanvas) {
  EXPECT_EQ(AffordableOperations(0, 0, 1000, 1000), 1072);
  EXPECT_EQ(AffordableOperations(-1e9, -1e9, 1e9, 1e9), 1072);
  // 1000 x 1 pixels and a row: 2000 each, 536870 of them (536871 would need 1073742000).
  EXPECT_EQ(AffordableOperations(0, 0, 1000, 1), 536870);
}

// An operation off the canvas still costs a row, so that millions of invisible records end too:
// 1073741 rows of 1000 fit (1073742 would need 1073742000).
TEST(MetafileCoverage, InvisibleOperationsStillCountARow) {
  EXPECT_EQ(AffordableOperations(2000, 2000, 3000, 3000), 1073741);
}

}  // namespace
