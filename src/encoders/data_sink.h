#pragma once

#include <cstdint>
#include <string>

#include "core/root_object.h"

// Where an encoder's bytes go: one buffer of fixed capacity, filled in order.
class CDataSink : public CRootObject {
 public:
  virtual void Close();

  void Init(const char* name, uint8_t* buffer, int64_t capacity);
  // Appends length bytes; fails with code 11 "Buffer overflow while encoding.\n" when they do not
  // fit, leaving the sink unchanged.
  int64_t WriteBytes(int64_t length, const void* source);
  // Moves past length bytes without writing them (they keep the buffer's zeros), with the same
  // capacity check.
  void SkipBytes(int64_t length);

  uint8_t* GetBuffer() const { return m_buffer; }
  int64_t Written() const { return m_written; }
  int64_t Capacity() const { return m_capacity; }
  const char* GetName() const { return m_name.c_str(); }

 private:
  void Reserve(int64_t length) const;

  uint8_t* m_buffer = nullptr;
  int64_t m_written = 0;
  std::string m_name;
  int64_t m_capacity = 0;
};
