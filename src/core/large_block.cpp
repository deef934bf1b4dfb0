#include "core/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/memory_budget.h"

#if defined(__SANITIZE_ADDRESS__)
#define FW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef FW_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define FW_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define FW_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define FW_POISON(address, size) ((void)(address), (void)(size))
#define FW_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL and fault on demand
#endif

namespace fw {
namespace {

struct PageSizes {
  size_t page = 4096;
  size_t huge = 0;  // 0: no transparent huge pages to ask for
};

bool HugePagesOffered() {
  FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
  if (file == nullptr) return false;
  char text[128] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  // The active choice is the bracketed one: "always [madvise] never".
  return std::strstr(text, "[never]") == nullptr && std::strchr(text, '[') != nullptr;
}

size_t HugePageSize() {
  size_t size = size_t{2} << 20;
  if (FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "re")) {
    unsigned long long value = 0;
    if (std::fscanf(file, "%llu", &value) == 1 && value >= 4096 && value <= (size_t{1} << 30) &&
        (value & (value - 1)) == 0) {
      size = static_cast<size_t>(value);
    }
    std::fclose(file);
  }
  return size;
}

const PageSizes& Sizes() {
  static const PageSizes sizes = [] {
    PageSizes found;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) found.page = static_cast<size_t>(page);
    if (HugePagesOffered()) found.huge = HugePageSize();
    return found;
  }();
  return sizes;
}

// size rounded up to a multiple of unit (a power of two), or 0 when that overflows.
size_t RoundUp(size_t size, size_t unit) {
  if (size > std::numeric_limits<size_t>::max() - (unit - 1)) return 0;
  return (size + unit - 1) & ~(unit - 1);
}

// Whole huge pages when that wastes little (at most an eighth), else whole small pages.
size_t CapacityFor(size_t size) {
  const PageSizes& sizes = Sizes();
  const size_t pages = RoundUp(size, sizes.page);
  if (pages == 0 || sizes.huge == 0 || size < sizes.huge) return pages;
  const size_t huge = RoundUp(size, sizes.huge);
  return huge != 0 && huge - size <= size / 8 ? huge : pages;
}

void Unmap(LargeBlock block) {
  FW_UNPOISON(block.data, block.capacity);
  ::munmap(block.data, block.capacity + Sizes().page);
}

// A fresh mapping of capacity bytes plus the guard page, aligned to a huge page when it is made
// of them; its pages are populated (and zero).
LargeBlock Map(size_t capacity) {
  const PageSizes& sizes = Sizes();
  const bool huge = sizes.huge != 0 && capacity % sizes.huge == 0;
  const size_t slack = huge ? sizes.huge : 0;
  if (capacity > std::numeric_limits<size_t>::max() - sizes.page - slack) return {};
  const size_t length = capacity + sizes.page + slack;
  void* mapped =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return {};

  auto* raw = static_cast<uint8_t*>(mapped);
  uint8_t* start = raw;
  if (huge) {
    const auto address = reinterpret_cast<uintptr_t>(raw);
    start = raw + (RoundUp(address, sizes.huge) - address);
    if (start != raw) ::munmap(raw, static_cast<size_t>(start - raw));
    uint8_t* end = start + capacity + sizes.page;
    if (end != raw + length) ::munmap(end, static_cast<size_t>(raw + length - end));
  }
  const LargeBlock block{start, capacity};
  if (::mprotect(start + capacity, sizes.page, PROT_NONE) != 0) {
    Unmap(block);
    return {};
  }
  if (huge) ::madvise(start, capacity, MADV_HUGEPAGE);
  // One call instead of a fault per page. Memory the kernel cannot give now is out of memory now,
  // not a killed process later; a kernel without the call simply faults the pages in on use.
  if (::madvise(start, capacity, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
    Unmap(block);
    return {};
  }
  return block;
}

// The released blocks of one thread, oldest first. Unmapped when the thread ends. A fixed array,
// so that keeping a block never allocates.
class BlockCache {
 public:
  BlockCache() = default;
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The smallest cached block that holds size bytes without wasting more than half of itself,
  // and is no larger than room.
  LargeBlock Take(size_t size, size_t room) {
    size_t best = m_count;
    for (size_t i = 0; i < m_count; ++i) {
      const size_t capacity = m_blocks[i].capacity;
      if (capacity < size || size < capacity / 2 || capacity > room) continue;
      if (best == m_count || capacity < m_blocks[best].capacity) best = i;
    }
    if (best == m_count) return {};
    return Remove(best);
  }

  void Keep(LargeBlock block) {
    if (block.capacity > kLargeBlockCacheBytes) {
      Unmap(block);
      return;
    }
    while (m_count > 0 &&
           (m_count == kLargeBlockCacheCount || m_bytes + block.capacity > kLargeBlockCacheBytes)) {
      Unmap(Remove(0));
    }
    FW_POISON(block.data, block.capacity);
    block.budgetScope = 0;
    m_blocks[m_count++] = block;
    m_bytes += block.capacity;
  }

  void Clear() {
    while (m_count > 0) Unmap(Remove(m_count - 1));
  }

  LargeBlockCacheState State() const { return {m_count, m_bytes}; }

 private:
  LargeBlock Remove(size_t index) {
    const LargeBlock block = m_blocks[index];
    for (size_t i = index + 1; i < m_count; ++i) m_blocks[i - 1] = m_blocks[i];
    --m_count;
    m_bytes -= block.capacity;
    return block;
  }

  std::array<LargeBlock, kLargeBlockCacheCount> m_blocks{};
  size_t m_count = 0;
  size_t m_bytes = 0;
};

// Set once this thread's cache is destroyed: blocks released later (by objects that outlive it
// in thread or static storage) are unmapped directly.
thread_local bool t_cacheGone = false;

BlockCache::~BlockCache() {
  Clear();
  t_cacheGone = true;
}

BlockCache* CacheOfThisThread() {
  if (t_cacheGone) return nullptr;
  thread_local BlockCache cache;
  return &cache;
}

}  // namespace

LargeBlock AllocateLargeBlock(size_t size, bool zeroFilled) {
  const size_t capacity = CapacityFor(size == 0 ? 1 : size);
  if (capacity == 0) return {};
  BlockCache* cache = CacheOfThisThread();
  const size_t room = MemoryBudgetLeft().value_or(std::numeric_limits<size_t>::max());
  LargeBlock block = cache != nullptr ? cache->Take(size, room) : LargeBlock{};
  const bool reused = block.data != nullptr;
  // Counted before mapping, so that a block beyond the budget never touches a page.
  const std::optional<uint64_t> scope = ChargeMemoryBudget(reused ? block.capacity : capacity);
  if (!scope) return {};  // only a fresh mapping can be refused: a cached one was chosen to fit
  if (!reused) block = Map(capacity);
  if (block.data == nullptr) {
    RefundMemoryBudget(capacity, *scope);
    return {};
  }
  block.budgetScope = *scope;
  ResizeLargeBlock(block, size);
  // A reused block holds what its last owner left there; a fresh mapping is already zero.
  if (reused && zeroFilled) std::memset(block.data, 0, size);
  return block;
}

void ResizeLargeBlock(LargeBlock block, size_t size) {
  if (size > block.capacity) return;
  FW_UNPOISON(block.data, size);
  FW_POISON(block.data + size, block.capacity - size);
}

void ReleaseLargeBlock(LargeBlock block) noexcept {
  if (block.data == nullptr) return;
  RefundMemoryBudget(block.capacity, block.budgetScope);
  if (BlockCache* cache = CacheOfThisThread()) {
    cache->Keep(block);
  } else {
    Unmap(block);
  }
}

void ClearLargeBlockCache() {
  if (BlockCache* cache = CacheOfThisThread()) cache->Clear();
}

LargeBlockCacheState LargeBlockCacheOfThisThread() {
  const BlockCache* cache = CacheOfThisThread();
  return cache != nullptr ? cache->State() : LargeBlockCacheState{};
}

}  // namespace fw
