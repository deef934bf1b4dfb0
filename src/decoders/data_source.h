#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/root_object.h"
#include "decoders/progress_listener.h"

// The whole encoded input as one block of memory. Hand-written decoders pull bytes with
// TakeBytes, which is bounded by the input size and reports progress once per crossed kilobyte;
// library decoders take CurrentPointer and Remaining once and read from memory directly.
class CDataSource : public CRootObject {
 public:
  explicit CDataSource(CProgressListener* notifier = nullptr) : m_notifier(notifier) {}

  // Names the input, stores its size and resets the read counter.
  virtual void Open(const char* name, int32_t size);
  // Reports the final progress (1.0) and forgets the name.
  virtual void Close();
  // The current position without moving it. When fewer than n bytes remain, the pointer is to a
  // copy of what remains followed by zero bytes, so a peek never reads outside the input.
  virtual const uint8_t* PeekBytes(int32_t n);
  // n bytes at the current position, moving past them; throws code 11 when they run past the end
  // (the position then stays, the read counter keeps the increase).
  virtual const uint8_t* TakeBytes(int32_t n);
  virtual const uint8_t* CurrentPointer() const { return m_current; }
  // Numbers at the current position, moving past them; they fail as TakeBytes does.
  uint8_t TakeU8() { return *TakeBytes(1); }
  uint16_t TakeLE16() { return fw::GetLE16(TakeBytes(2)); }
  uint32_t TakeLE32() { return fw::GetLE32(TakeBytes(4)); }
  uint16_t TakeBE16() { return fw::GetBE16(TakeBytes(2)); }
  uint32_t TakeBE32() { return fw::GetBE32(TakeBytes(4)); }
  // Moves past count bytes, for counts from a file that may exceed 32 bits; fails as TakeBytes
  // does when they run past the end.
  void SkipBytes(int64_t count);
  // Fails as a read of `wanted` bytes from the current position would, for decoders that parse
  // the remaining bytes in place and find them too few.
  [[noreturn]] void FailPastEnd(int64_t wanted);

  const char* GetName() const { return m_name.c_str(); }
  int32_t Size() const { return m_size; }
  int32_t Consumed() const { return m_consumed; }
  // Bytes from the current position to the end of the input.
  int32_t Remaining() const { return static_cast<int32_t>(m_end - m_current); }
  void ForwardProgress(double fraction);

 protected:
  // Sets the block the derived source reads from.
  void SetBlock(const uint8_t* begin, int32_t size) {
    m_current = begin;
    m_end = begin + size;
  }
  void ClearBlock() { m_current = m_end = nullptr; }
  bool IsOpen() const { return m_open; }

 private:
  // The accounting part of TakeBytes: counts, reports progress, throws past the end.
  void Account(int32_t n);

  std::string m_name;
  int32_t m_size = 0;
  int32_t m_consumed = 0;
  CProgressListener* m_notifier;
  const uint8_t* m_current = nullptr;
  const uint8_t* m_end = nullptr;
  bool m_open = false;
  std::vector<uint8_t> m_peekCopy;
};
