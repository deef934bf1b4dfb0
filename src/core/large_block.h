#pragma once

#include <cstddef>
#include <cstdint>

// The allocator behind the large heap blocks (bitmaps, whole-file reads, encoder output).
//
// On these machines the first touch of every 4 KiB page costs several microseconds, which for a
// 96 MB bitmap is more than the decoding itself. So a large block is mapped on its own, asks for
// transparent huge pages where the kernel offers them, has its pages populated in one call, and
// goes back into a small cache of the releasing thread, so that a server's steady state (load,
// edit, save, repeat) maps no new pages at all.
//
// Each mapping is followed by one inaccessible guard page, so that running off the end of a block
// faults instead of writing into a neighbour. Under AddressSanitizer the unused tail of a block
// and every cached block are poisoned as well.
namespace fw {

// Blocks of this many bytes and more come from here; smaller ones from the C heap.
inline constexpr size_t kLargeBlockThreshold = size_t{2} << 20;
// What one thread keeps of its released blocks.
inline constexpr size_t kLargeBlockCacheCount = 8;
inline constexpr size_t kLargeBlockCacheBytes = size_t{256} << 20;

struct LargeBlock {
  uint8_t* data = nullptr;
  size_t capacity = 0;  // bytes usable from data; the guard page follows them
  // The memory budget scope that counts the block (memory_budget.h); 0 for none. Whoever holds
  // the block hands it back with it.
  uint64_t budgetScope = 0;
};

// A block of at least size bytes, or {} when memory is short (or size is absurd). With
// zeroFilled the first size bytes read as zero; otherwise they are unspecified, which is for
// callers that write every byte they later read.
//
// Within a memory budget scope the block's whole capacity counts against the budget until it is
// released, whether it is mapped fresh or taken from the cache, and {} is returned (with the
// budget marked exceeded) when it does not fit what is left. A cached block larger than what is
// left is passed over for a fresh mapping of the size asked for.
LargeBlock AllocateLargeBlock(size_t size, bool zeroFilled);

// Makes the first size bytes of a block usable (size at most its capacity); their contents stay
// as they are.
void ResizeLargeBlock(LargeBlock block, size_t size);

// Keeps the block in this thread's cache, or unmaps it when the cache is full or the thread is
// ending, and gives its bytes back to the budget scope that counts it. An empty block is ignored.
void ReleaseLargeBlock(LargeBlock block) noexcept;

// Unmaps every block this thread keeps, for a thread that goes idle for long.
void ClearLargeBlockCache();

// What this thread's cache holds now.
struct LargeBlockCacheState {
  size_t blocks = 0;
  size_t bytes = 0;
};
LargeBlockCacheState LargeBlockCacheOfThisThread();

}  // namespace fw
