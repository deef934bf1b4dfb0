#pragma once

// BSTR storage: a 32-bit byte length sits right before the pointer handed out, the UTF-16 text
// follows, and a zero unit ends it so C-string readers stop in time. A null BSTR is an empty
// string to every function here.

#include <cstddef>
#include <cstdint>

#include "framewright/com.h"

namespace fw {

// Longest text a BSTR may carry, in bytes. Kept well below 2^31 so the byte length stays
// positive for clients that read the prefix as a signed number.
inline constexpr uint32_t kMaxBstrBytes = 0x7FFFFFF0u;

// A BSTR holding a copy of size bytes (zeros when data is null). An odd size is kept as it is:
// byte arrays turned into strings round-trip exactly. Null when size is too large or memory ran
// out.
BSTR BstrFromBytes(const void* data, size_t size);

// Owns one BSTR and frees it; for our own code, where a forgotten SysFreeString would leak.
class Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(BSTR owned) noexcept : m_value(owned) {}
  Bstr(Bstr&& other) noexcept : m_value(other.release()) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(m_value); }

  BSTR get() const noexcept { return m_value; }
  uint32_t length() const noexcept { return SysStringLen(m_value); }

  // Gives up ownership, e.g. to hand the string to a caller.
  BSTR release() noexcept {
    BSTR value = m_value;
    m_value = nullptr;
    return value;
  }
  void reset(BSTR owned = nullptr) noexcept {
    if (owned == m_value) return;
    SysFreeString(m_value);
    m_value = owned;
  }
  // For out-parameters: frees the current string and lets the callee store a new one.
  BSTR* out() noexcept {
    reset();
    return &m_value;
  }

 private:
  BSTR m_value = nullptr;
};

}  // namespace fw
