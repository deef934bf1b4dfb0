#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fw {

// Unchecked reads and writes of numbers stored in a fixed byte order. The caller has already made
// sure the bytes are there (a header taken whole, a row checked once), so these stay as cheap as
// the single load the compiler turns them into, even inside per-pixel loops.

inline uint16_t GetLE16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | in[1] << 8);
}

inline uint32_t GetLE32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

inline uint64_t GetLE64(const uint8_t* in) {
  return uint64_t{GetLE32(in)} | uint64_t{GetLE32(in + 4)} << 32;
}

inline uint16_t GetBE16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

inline uint32_t GetBE32(const uint8_t* in) {
  return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | uint32_t{in[3]};
}

inline uint64_t GetBE64(const uint8_t* in) {
  return uint64_t{GetBE32(in)} << 32 | uint64_t{GetBE32(in + 4)};
}

inline void PutLE16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLE32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

enum class ByteOrder { kLittleEndian, kBigEndian };

// A bounds-checked view of bytes read from a file. Every read names its offset and is checked
// against the view's size, so a damaged length or offset can never lead a read outside the
// input. A read that does not fit throws Error{}, which each format chooses so that it keeps its
// own way of giving up; callers that must not throw ask Has() first and read with At().
template <typename Error, ByteOrder kOrder = ByteOrder::kLittleEndian>
class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  size_t size() const { return m_size; }
  const uint8_t* data() const { return m_data; }

  bool Has(size_t offset, size_t count) const {
    return offset <= m_size && count <= m_size - offset;
  }
  void Require(size_t offset, size_t count) const {
    if (!Has(offset, count)) throw Error{};
  }
  // count bytes at offset, checked.
  const uint8_t* At(size_t offset, size_t count) const {
    Require(offset, count);
    return m_data + offset;
  }
  // A sub-view of count bytes at offset, checked.
  ByteView Slice(size_t offset, size_t count) const { return ByteView(At(offset, count), count); }

  uint8_t U8(size_t offset) const { return *At(offset, 1); }
  uint16_t U16(size_t offset) const {
    const uint8_t* p = At(offset, 2);
    return kOrder == ByteOrder::kLittleEndian ? GetLE16(p) : GetBE16(p);
  }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = At(offset, 4);
    return kOrder == ByteOrder::kLittleEndian ? GetLE32(p) : GetBE32(p);
  }
  uint64_t U64(size_t offset) const {
    const uint8_t* p = At(offset, 8);
    return kOrder == ByteOrder::kLittleEndian ? GetLE64(p) : GetBE64(p);
  }
  int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  // An IEEE single stored in the view's byte order.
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
