#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fw {

// Thrown when a record asks for bytes it does not hold. Playback stops at that record and keeps
// what was drawn before it.
struct MetafileRecordError {};

// A bounds-checked little-endian view of one record (or of the whole file). Every read names its
// offset and is checked against the view's size, so a damaged length can never lead a read
// outside the input.
class MetafileBytes {
 public:
  MetafileBytes() = default;
  MetafileBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  size_t size() const { return m_size; }
  const uint8_t* data() const { return m_data; }

  bool Has(size_t offset, size_t count) const {
    return offset <= m_size && count <= m_size - offset;
  }
  void Require(size_t offset, size_t count) const {
    if (!Has(offset, count)) throw MetafileRecordError{};
  }
  // count bytes at offset, checked.
  const uint8_t* At(size_t offset, size_t count) const {
    Require(offset, count);
    return m_data + offset;
  }
  // A sub-view of count bytes at offset, checked.
  MetafileBytes Slice(size_t offset, size_t count) const {
    return MetafileBytes(At(offset, count), count);
  }

  uint8_t U8(size_t offset) const { return *At(offset, 1); }
  uint16_t U16(size_t offset) const {
    const uint8_t* p = At(offset, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = At(offset, 4);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  float F32(size_t offset) const {
    const uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace fw
