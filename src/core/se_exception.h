#pragma once

#include <cstdint>

// A processor fault (access violation, division by zero, ...) turned into a C++ exception.
// Nothing here installs signal handlers: the type exists so that callers can name it in their
// handlers, and TranslateProcessorFault is the translator a host may call.
class SE_Exception {
 public:
  explicit SE_Exception(uint32_t code) : m_code(code) {}
  uint32_t GetCode() const { return m_code; }

 private:
  uint32_t m_code;
};

inline constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;

// Throws SE_Exception carrying the fault code; the fault information is not kept.
[[noreturn]] void TranslateProcessorFault(uint32_t code, void* information);
