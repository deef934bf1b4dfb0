#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/large_block.h"

namespace fw {

// An owned heap block, zero-filled unless asked otherwise. Zero-filled so that bytes nobody wrote
// (pixels a decoder skipped, padding) never carry old heap contents into a picture or a file.
// Blocks from kLargeBlockThreshold up come from the large-block allocator, smaller ones from the
// C heap.
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(size_t size) { Allocate(size); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)),
        m_budgetScope(std::exchange(other.m_budgetScope, 0)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) {
      Release();
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
      m_capacity = std::exchange(other.m_capacity, 0);
      m_budgetScope = std::exchange(other.m_budgetScope, 0);
    }
    return *this;
  }
  ~HeapBlock() { Release(); }

  // Replaces the block with size zero bytes; returns false (and holds nothing) when memory is
  // short or the call's memory budget (memory_budget.h) has no room for it.
  bool Allocate(size_t size) { return Obtain(size, true); }

  // The same, but the bytes are unspecified: for callers that write every byte they later read
  // (a file read into the block, an encoder's output), where zero-filling would be wasted work.
  bool AllocateForOverwrite(size_t size) { return Obtain(size, false); }

  // Makes the block size bytes long, keeping its first size() bytes; the bytes after them are
  // unspecified. Never shrinks. Returns false, and keeps the block as it was, when memory is short.
  bool GrowForOverwrite(size_t size) {
    if (size <= m_size) return true;
    if (m_capacity >= size) {
      ResizeLargeBlock({m_data, m_capacity}, size);
      m_size = size;
      return true;
    }
    HeapBlock grown;
    if (!grown.AllocateForOverwrite(size)) return false;
    if (m_size > 0) std::memcpy(grown.m_data, m_data, m_size);
    *this = std::move(grown);
    return true;
  }

  void Release() {
    if (m_capacity != 0) {
      ReleaseLargeBlock({m_data, m_capacity, m_budgetScope});
    } else {
      std::free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_budgetScope = 0;
  }

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_data == nullptr; }

 private:
  bool Obtain(size_t size, bool zeroFilled) {
    Release();
    if (size >= kLargeBlockThreshold) {
      const LargeBlock block = AllocateLargeBlock(size, zeroFilled);
      if (block.data == nullptr) return false;
      m_data = block.data;
      m_capacity = block.capacity;
      m_budgetScope = block.budgetScope;
    } else {
      m_data = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
      if (m_data == nullptr) return false;
    }
    m_size = size;
    return true;
  }

  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;       // of a large block; 0 for a block of the C heap
  uint64_t m_budgetScope = 0;  // of a large block: the memory budget scope that counts it
};

}  // namespace fw
