// The memory budget and the large-block allocator's accounting of it.
#include "core/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "core/compose_error_text.h"
#include "core/error_codes.h"
#include "core/heap_block.h"
#include "core/last_error.h"
#include "core/text_exception.h"

namespace {

using fw::HeapBlock;
using fw::MemoryBudgetLeft;
using fw::MemoryBudgetScope;

constexpr size_t kMiB = size_t{1} << 20;

// The capacity a block of `size` bytes takes from the budget: what the budget had before it
// minus what it has after.
size_t Charged(const std::optional<size_t>& before) {
  return *before - *MemoryBudgetLeft();
}

TEST(MemoryBudget, OutsideAnyScopeNothingIsCountedOrRefused) {
  fw::ClearLargeBlockCache();
  EXPECT_FALSE(MemoryBudgetLeft().has_value());
  HeapBlock block;
  ASSERT_TRUE(block.Allocate(64 * kMiB));
  EXPECT_FALSE(fw::MemoryLimitReached());
  EXPECT_NO_THROW(fw::RequireMemory(uint64_t{1} << 62));
  fw::NoteMemoryLimitReached();
  EXPECT_FALSE(fw::MemoryLimitReached());
}

TEST(MemoryBudget, LiveBlocksCountUntilReleasedAndThePeakIsKept) {
  fw::ClearLargeBlockCache();
  const MemoryBudgetScope scope(64 * kMiB);
  EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
  HeapBlock small;
  ASSERT_TRUE(small.Allocate(kMiB));  // below the large-block threshold: not counted
  EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);

  HeapBlock first;
  ASSERT_TRUE(first.Allocate(20 * kMiB + 1));
  const size_t firstCharge = Charged(64 * kMiB);
  EXPECT_GE(firstCharge, 20 * kMiB + 1);
  EXPECT_LE(firstCharge, 20 * kMiB + 20 * kMiB / 8);  // a page or huge-page rounding at most
  HeapBlock second;
  ASSERT_TRUE(second.Allocate(30 * kMiB));
  const size_t both = 64 * kMiB - *MemoryBudgetLeft();
  EXPECT_GE(both, 50 * kMiB);
  EXPECT_EQ(scope.Peak(), both);

  // A moved block still releases its bytes once.
  HeapBlock moved = std::move(first);
  moved.Release();
  EXPECT_EQ(64 * kMiB - *MemoryBudgetLeft(), both - firstCharge);
  second.Release();
  EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
  EXPECT_EQ(scope.Peak(), both);
  EXPECT_FALSE(scope.Exceeded());
}

TEST(MemoryBudget, ABlockBeyondWhatIsLeftIsRefusedAndTheScopeStaysExceeded) {
  fw::ClearLargeBlockCache();
  const MemoryBudgetScope scope(32 * kMiB);
  HeapBlock first;
  ASSERT_TRUE(first.Allocate(20 * kMiB));
  HeapBlock second;
  EXPECT_FALSE(second.Allocate(20 * kMiB));
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(scope.Exceeded());
  EXPECT_TRUE(fw::MemoryLimitReached());
  // What still fits is given, but the call has gone over and stays so.
  ASSERT_TRUE(second.Allocate(8 * kMiB));
  first.Release();
  EXPECT_TRUE(scope.Exceeded());
}

TEST(MemoryBudget, BlocksFromBeforeTheScopeAndReleasedAfterItDoNotCount) {
  fw::ClearLargeBlockCache();
  HeapBlock before;
  ASSERT_TRUE(before.Allocate(16 * kMiB));
  HeapBlock kept;
  {
    const MemoryBudgetScope scope(64 * kMiB);
    before.Release();  // not the scope's: no credit
    EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
    ASSERT_TRUE(kept.Allocate(16 * kMiB));
    // The next scope starts with its whole budget, whatever the last one left alive.
  }
  const MemoryBudgetScope next(64 * kMiB);
  EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
  kept.Release();
  EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
  EXPECT_EQ(next.Peak(), 0u);
}

TEST(MemoryBudget, ABlockReleasedOnAnotherThreadLeavesTheScopeAlone) {
  fw::ClearLargeBlockCache();
  const MemoryBudgetScope scope(64 * kMiB);
  HeapBlock block;
  ASSERT_TRUE(block.Allocate(16 * kMiB));
  const size_t left = *MemoryBudgetLeft();
  std::thread([&] {
    // Another thread's scope with the same numbers gets nothing back from it either.
    const MemoryBudgetScope other(64 * kMiB);
    block.Release();
    EXPECT_EQ(MemoryBudgetLeft(), 64 * kMiB);
  }).join();
  EXPECT_EQ(MemoryBudgetLeft(), left);
}

TEST(MemoryBudget, CachedBlocksCountTheirCapacityAndOnlyThoseThatFitAreTaken) {
  fw::ClearLargeBlockCache();
  {
    HeapBlock big;
    ASSERT_TRUE(big.Allocate(40 * kMiB));
  }  // now in this thread's cache
  ASSERT_EQ(fw::LargeBlockCacheOfThisThread().blocks, 1u);
  {
    // 24 MiB reuses the 40 MiB block (it wastes less than half), which counts its whole
    // capacity.
    const MemoryBudgetScope scope(64 * kMiB);
    HeapBlock block;
    ASSERT_TRUE(block.Allocate(24 * kMiB));
    EXPECT_EQ(fw::LargeBlockCacheOfThisThread().blocks, 0u);
    EXPECT_GE(64 * kMiB - *MemoryBudgetLeft(), 40 * kMiB);
  }
  ASSERT_EQ(fw::LargeBlockCacheOfThisThread().blocks, 1u);
  {
    // With room for 30 MiB only, a fresh block is mapped instead and the cached one stays.
    const MemoryBudgetScope scope(30 * kMiB);
    HeapBlock block;
    ASSERT_TRUE(block.Allocate(24 * kMiB));
    EXPECT_FALSE(scope.Exceeded());
    EXPECT_EQ(fw::LargeBlockCacheOfThisThread().blocks, 1u);
    EXPECT_LT(30 * kMiB - *MemoryBudgetLeft(), 40 * kMiB);
  }
  fw::ClearLargeBlockCache();
}

TEST(MemoryBudget, NestedScopesAreBudgetsOfTheirOwn) {
  const MemoryBudgetScope outer(64 * kMiB);
  HeapBlock block;
  ASSERT_TRUE(block.Allocate(16 * kMiB));
  const size_t left = *MemoryBudgetLeft();
  {
    const MemoryBudgetScope inner(8 * kMiB);
    EXPECT_EQ(MemoryBudgetLeft(), 8 * kMiB);
    HeapBlock refused;
    EXPECT_FALSE(refused.Allocate(16 * kMiB));
    EXPECT_TRUE(inner.Exceeded());
  }
  EXPECT_EQ(MemoryBudgetLeft(), left);
  EXPECT_FALSE(outer.Exceeded());
  {
    const MemoryBudgetScope none(std::nullopt);
    EXPECT_FALSE(MemoryBudgetLeft().has_value());
  }
  EXPECT_EQ(MemoryBudgetLeft(), left);
}

TEST(MemoryBudget, TheLimitIsReportedAsCodeNineWithTheLimitNamed) {
  const MemoryBudgetScope scope(123456789);
  const std::string expected =
      "Maximum size for image was exceeded. The picture needs more memory than the limit of "
      "123456789 bytes (FRAMEWRIGHT_MAX_MEMORY).";
  EXPECT_NO_THROW(fw::RequireMemory(123456789));
  EXPECT_FALSE(scope.Exceeded());
  ClearLastError();
  try {
    fw::RequireMemory(123456790);
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
  }
  EXPECT_TRUE(scope.Exceeded());
  EXPECT_EQ(LastError().code, ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(LastError().text, expected);
  // The caller's description carries the whole text; other texts of code 9 stay unseen.
  EXPECT_EQ(ComposeErrorText(ERR_IMAGE_TOO_LARGE, 0, LastError().text), expected);
  EXPECT_EQ(ComposeErrorText(ERR_IMAGE_TOO_LARGE, 0, "Opening x failed"),
            "Maximum size for image was exceeded.");
  // A progress point fails the same way once the budget is exceeded.
  EXPECT_THROW(fw::CheckMemoryLimit(), CTextException);
}

}  // namespace
