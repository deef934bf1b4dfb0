#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace fw {

// An owned, zero-filled heap block. Zero-filled so that bytes nobody wrote (pixels a decoder
// skipped, padding) never carry old heap contents into a picture or a file.
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(size_t size) { Allocate(size); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept
      : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) {
      Release();
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
    }
    return *this;
  }
  ~HeapBlock() { Release(); }

  // Replaces the block; returns false (and holds nothing) when memory is short.
  bool Allocate(size_t size) {
    Release();
    m_data = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (m_data == nullptr) return false;
    m_size = size;
    return true;
  }

  void Release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
  }

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_data == nullptr; }

 private:
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace fw
