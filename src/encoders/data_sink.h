#pragma once

#include <cstdint>
#include <string>

#include "core/heap_block.h"
#include "core/root_object.h"

// Where an encoder's bytes go: one buffer, filled in order, that holds at most a capacity fixed
// when the output starts. The buffer starts small and doubles as bytes arrive, so an encoding
// touches memory for the bytes it writes rather than for the whole capacity.
class CDataSink : public CRootObject {
 public:
  // Frees the name and the buffer.
  virtual void Close();

  // Appends length bytes; fails with code 11 "Buffer overflow while encoding.\n" when they do not
  // fit the capacity, leaving the sink unchanged, and with code -1 "Opening <name> failed" when
  // the buffer cannot grow to hold them.
  int64_t WriteBytes(int64_t length, const void* source);
  // Appends length zero bytes, with the same checks.
  void SkipBytes(int64_t length);

  uint8_t* GetBuffer() { return m_block.data(); }
  const uint8_t* GetBuffer() const { return m_block.data(); }
  int64_t Written() const { return m_written; }
  int64_t Capacity() const { return m_capacity; }
  const char* GetName() const { return m_name.c_str(); }

 protected:
  // Starts an output of at most capacity bytes; false when not even the first buffer can be had.
  bool Init(const char* name, int64_t capacity);

 private:
  void Reserve(int64_t length);

  fw::HeapBlock m_block;
  int64_t m_written = 0;
  std::string m_name;
  int64_t m_capacity = 0;
};
