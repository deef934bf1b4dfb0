/*
 * Implements the platform's BSTR functions on malloc. Allocate lays out a length prefix, the text
 * and trailing zero bytes in one block, and returns a pointer just past the prefix. BlockOf steps
 * back to that block, both to free it and to read the stored length. The SysAlloc functions
 * measure their input and pass it on to BstrFromBytes.
 */
#include "automation/bstr.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kPrefixSize = sizeof(uint32_t);
// Zero bytes after the text: a whole zero unit even when the byte length is odd.
constexpr size_t kTerminatorSize = 3;

// The cap is checked before the prefix and terminator are added, so the sum cannot wrap: at most
// 0x7FFFFFF0 + 7 bytes are requested.
BSTR Allocate(uint32_t bytes) {
  if (bytes > fw::kMaxBstrBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kPrefixSize + bytes + kTerminatorSize));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, kPrefixSize);
  std::memset(block + kPrefixSize + bytes, 0, kTerminatorSize);
  return reinterpret_cast<BSTR>(block + kPrefixSize);
}

uint8_t* BlockOf(BSTR text) {
  return reinterpret_cast<uint8_t*>(text) - kPrefixSize;
}

}  // namespace

namespace fw {

BSTR BstrFromBytes(const void* data, size_t size) {
  if (size > kMaxBstrBytes) return nullptr;
  BSTR text = Allocate(static_cast<uint32_t>(size));
  if (text == nullptr) return nullptr;
  if (data != nullptr) {
    std::memcpy(text, data, size);
  } else {
    std::memset(text, 0, size);
  }
  return text;
}

}  // namespace fw

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::char_traits<OLECHAR>::length(text);
  // Dividing the cap keeps length * sizeof(OLECHAR) within it; with 2-byte units, up to 0x3FFFFFF8
  // characters pass.
  if (length > fw::kMaxBstrBytes / sizeof(OLECHAR)) return nullptr;
  return fw::BstrFromBytes(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  if (length > fw::kMaxBstrBytes / sizeof(OLECHAR)) return nullptr;
  return fw::BstrFromBytes(text, size_t{length} * sizeof(OLECHAR));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(BlockOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, BlockOf(text), kPrefixSize);
  return bytes;
}

// An odd byte length left by BstrFromBytes rounds down here: 5 bytes count as 2 units.
uint32_t SysStringLen(BSTR text) {
  return SysStringByteLen(text) / sizeof(OLECHAR);
}

// Memory handed to callers for CoTaskMemFree always comes from malloc.
void CoTaskMemFree(void* block) {
  std::free(block);
}

}  // extern "C"
