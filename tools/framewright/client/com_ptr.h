#pragma once

// Owns one reference to an interface and releases it.

#include <utility>

namespace fw::command {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(Interface* owned) : m_pointer(owned) {}
  ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_pointer, nullptr));
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  Interface* get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }

  void reset(Interface* owned = nullptr) {
    if (m_pointer != nullptr) m_pointer->Release();
    m_pointer = owned;
  }
  // For out-parameters: releases the current interface and lets the callee store a new one.
  Interface** out() {
    reset();
    return &m_pointer;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }

 private:
  Interface* m_pointer = nullptr;
};

}  // namespace fw::command
