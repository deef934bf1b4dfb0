/*
 * Tests HeapBlock's large-block path. On release, blocks at or above kLargeBlockThreshold are kept
 * in a per-thread cache for later requests; the cache is bounded by kLargeBlockCacheCount blocks
 * and kLargeBlockCacheBytes bytes. The tests cover zero filling, reuse and eviction, unmapping
 * when a thread ends, moves, growth, failure on impossible sizes, and faults past the end of a
 * block.
 */
#include "core/large_block.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "core/heap_block.h"

#if defined(__SANITIZE_ADDRESS__)
// Set for GCC's AddressSanitizer macro or for clang's __has_feature check. It enables the death
// tests that only a sanitizer can detect.
#define FW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_TEST_ASAN 1
#endif
#endif

namespace {

using fw::HeapBlock;
using fw::kLargeBlockThreshold;
using fw::LargeBlockCacheOfThisThread;

constexpr size_t kMiB = size_t{1} << 20;

bool AllZero(const HeapBlock& block) {
  for (size_t i = 0; i < block.size(); ++i) {
    if (block.data()[i] != 0) return false;
  }
  return true;
}

// Whether any page of [data, data + size) is still mapped.
bool Mapped(const uint8_t* data, size_t size) {
  // msync fails with ENOMEM when the range includes unmapped pages. Success, or any other error,
  // counts as mapped.
  return ::msync(const_cast<uint8_t*>(data), size, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Empties this thread's cache and asserts that both counters are zero, so the counts in each test
// start from nothing.
void DrainCache() {
  fw::ClearLargeBlockCache();
  ASSERT_EQ(LargeBlockCacheOfThisThread().blocks, 0u);
  ASSERT_EQ(LargeBlockCacheOfThisThread().bytes, 0u);
}

TEST(LargeBlock, SizesAroundTheThresholdAreZeroWritableAndRoutedBySize) {
  // A size of 0 still gives a non-empty block. The cache count after release shows the routing: 1
  // from the threshold up, 0 below it.
  const size_t sizes[] = {
      0, 1, kLargeBlockThreshold - 1, kLargeBlockThreshold, kLargeBlockThreshold + 1, 5 * kMiB + 3};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    DrainCache();
    HeapBlock block;
    ASSERT_TRUE(block.Allocate(size));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.size(), size);
    EXPECT_TRUE(AllZero(block));
    if (size > 0) std::memset(block.data(), 0x5A, size);  // every byte is ours to write
    block.Release();
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(LargeBlockCacheOfThisThread().blocks, size >= kLargeBlockThreshold ? 1u : 0u);
  }
}

TEST(LargeBlock, AReusedBlockIsZeroFilledAgain) {
  DrainCache();
  HeapBlock first;
  ASSERT_TRUE(first.Allocate(4 * kMiB));
  std::memset(first.data(), 0xAB, first.size());
  const uint8_t* const address = first.data();
  first.Release();

  // A little smaller, so that the old contents reach past the new size too.
  HeapBlock second;
  // 100 bytes smaller, so the reused block keeps its 0xAB bytes past the new size as well. Reuse
  // must zero at least the requested range, and taking the block leaves the cache empty.
  ASSERT_TRUE(second.Allocate(4 * kMiB - 100));
  EXPECT_EQ(second.data(), address) << "the cached block serves the next request";
  EXPECT_TRUE(AllZero(second));
  EXPECT_EQ(LargeBlockCacheOfThisThread().blocks, 0u);
}

TEST(LargeBlock, TheCacheKeepsAFewBlocksAndBoundedBytes) {
  DrainCache();
  {
    // All of these are released when the scope ends, but the cache keeps at most
    // kLargeBlockCacheCount of them.
    HeapBlock blocks[fw::kLargeBlockCacheCount + 3];
    for (HeapBlock& block : blocks) ASSERT_TRUE(block.AllocateForOverwrite(kLargeBlockThreshold));
  }
  EXPECT_EQ(LargeBlockCacheOfThisThread().blocks, fw::kLargeBlockCacheCount);

  // Blocks of 100 MiB: only two fit under the bound, the third evicts the oldest.
  {
    HeapBlock blocks[3];
    for (HeapBlock& block : blocks) ASSERT_TRUE(block.AllocateForOverwrite(100 * kMiB));
  }
  const fw::LargeBlockCacheState state = LargeBlockCacheOfThisThread();
  EXPECT_LE(state.bytes, fw::kLargeBlockCacheBytes);
  EXPECT_LE(state.blocks, fw::kLargeBlockCacheCount);
  // At least two of the 100 MiB blocks must remain cached after the third one evicts.
  EXPECT_GE(state.bytes, 200 * kMiB);

  // A block above the bound is never kept.
  DrainCache();
  {
    HeapBlock huge;
    ASSERT_TRUE(huge.AllocateForOverwrite(fw::kLargeBlockCacheBytes + 1));
  }
  EXPECT_EQ(LargeBlockCacheOfThisThread().blocks, 0u);
}

TEST(LargeBlock, AThreadsCachedBlocksAreUnmappedWhenItEnds) {
  const uint8_t* address = nullptr;
  size_t cachedThere = 0;
  const size_t cachedHere = LargeBlockCacheOfThisThread().blocks;
  std::thread worker([&] {
    HeapBlock block;
    // Returning early leaves the address null, so the ASSERT_NE below reports the failed
    // allocation.
    if (!block.Allocate(3 * kMiB)) return;
    address = block.data();
    block.Release();
    cachedThere = LargeBlockCacheOfThisThread().blocks;
  });
  worker.join();
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(cachedThere, 1u);
  // The worker's cached block is unmapped when the worker ends, and the main thread's cache count
  // does not change.
  EXPECT_FALSE(Mapped(address, 3 * kMiB));
  EXPECT_EQ(LargeBlockCacheOfThisThread().blocks, cachedHere);
}

TEST(LargeBlock, MovesHandOverTheBlock) {
  // One size below the threshold and one above it, so both routes hand over ownership on a move.
  for (const size_t size : {size_t{100}, 3 * kMiB}) {
    SCOPED_TRACE(size);
    HeapBlock source(size);
    source.data()[size - 1] = 7;
    const uint8_t* const address = source.data();

    HeapBlock moved(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(moved.data(), address);
    EXPECT_EQ(moved.size(), size);

    HeapBlock assigned(2 * size);  // released by the assignment
    assigned = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(assigned.data(), address);
    EXPECT_EQ(assigned.data()[size - 1], 7);
    // Moving through a reference forms a self-move-assignment, which must leave the block
    // untouched.
    HeapBlock& self = assigned;
    assigned = std::move(self);
    EXPECT_EQ(assigned.data(), address);
  }
}

TEST(LargeBlock, GrowingKeepsTheContents) {
  HeapBlock block;
  ASSERT_TRUE(block.AllocateForOverwrite(1000));
  for (size_t i = 0; i < 1000; ++i) block.data()[i] = uint8_t(i * 7);
  // The growth crosses the threshold and then goes far past it. The first 1000 bytes must survive
  // each move to a new block.
  for (const size_t size : {kLargeBlockThreshold - 1, kLargeBlockThreshold + 5, 9 * kMiB}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(block.GrowForOverwrite(size));
    ASSERT_EQ(block.size(), size);
    block.data()[size - 1] = 1;  // the new end is writable
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(block.data()[i], uint8_t(i * 7)) << i;
  }
  ASSERT_TRUE(block.GrowForOverwrite(10));
  EXPECT_EQ(block.size(), 9 * kMiB) << "never shrinks";
}

TEST(LargeBlock, ImpossibleSizesFailLikeAnyShortage) {
  const size_t max = std::numeric_limits<size_t>::max();
  for (const size_t size : {max, max - 4096, size_t{1} << 62}) {
    SCOPED_TRACE(size);
    // A failed Allocate leaves the block empty, so its earlier 16 bytes are gone. A failed growth,
    // as checked below, keeps them.
    HeapBlock block(16);
    EXPECT_FALSE(block.Allocate(size));
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(block.size(), 0u);
    EXPECT_FALSE(block.AllocateForOverwrite(size));
    HeapBlock grown(16);
    EXPECT_FALSE(grown.GrowForOverwrite(size));
    EXPECT_EQ(grown.size(), 16u) << "a failed growth keeps the block";
  }
}

TEST(LargeBlockDeathTest, WritingPastTheEndFaults) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary
  // rather than a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A size of whole (huge) pages ends exactly at the guard page.
  EXPECT_DEATH(
      {
        HeapBlock block(4 * kMiB);
        volatile uint8_t* end = block.data() + block.size();
        *end = 1;
      },
      "");
#ifdef FW_TEST_ASAN
  // Under AddressSanitizer also inside the last page and after the release.
  EXPECT_DEATH(
      {
        HeapBlock block(3 * kMiB + 5);
        volatile uint8_t* end = block.data() + block.size();
        *end = 1;
      },
      "AddressSanitizer");
  // Writing through a pointer kept after Release must also be caught by the sanitizer, whether or
  // not the block went to the cache.
  EXPECT_DEATH(
      {
        HeapBlock block(3 * kMiB);
        volatile uint8_t* start = block.data();
        block.Release();
        *start = 1;
      },
      "AddressSanitizer");
#endif
}

}  // namespace
