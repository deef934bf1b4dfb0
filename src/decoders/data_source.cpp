#include "decoders/data_source.h"

#include <algorithm>
#include <cstring>

#include "core/error_codes.h"
#include "core/text_exception.h"
#include "core/time_limit.h"

namespace {

[[noreturn]] void ThrowEndOfFile() {
  throw CTextException(ERR_END_OF_FILE, "End of file reached while decoding.\n");
}

}  // namespace

void CDataSource::Open(const char* name, int32_t size) {
  m_name = name != nullptr ? name : "";
  m_size = size;
  m_consumed = 0;
  m_open = true;
}

void CDataSource::Close() {
  if (m_notifier != nullptr) m_notifier->ProgressTo(1.0);
  m_name.clear();
  m_open = false;
}

// Every progress report is also a progress point of the call's time limit: library decoders
// report from inside their own loops, which no other check of ours reaches.
void CDataSource::ForwardProgress(double fraction) {
  if (m_notifier != nullptr) m_notifier->ProgressTo(fraction);
  fw::CheckTimeLimit();
}

const uint8_t* CDataSource::PeekBytes(int32_t n) {
  const int32_t remaining = Remaining();
  if (n <= remaining) return m_current;
  m_peekCopy.assign(static_cast<size_t>(n), 0);
  if (remaining > 0) std::memcpy(m_peekCopy.data(), m_current, static_cast<size_t>(remaining));
  return m_peekCopy.data();
}

void CDataSource::Account(int32_t n) {
  const int64_t old = m_consumed;
  const int64_t consumed = old + n;
  m_consumed = static_cast<int32_t>(std::clamp<int64_t>(consumed, INT32_MIN, INT32_MAX));
  if (consumed / 1024 > old / 1024) {
    if (m_notifier != nullptr && m_size > 0) {
      m_notifier->ProgressTo(static_cast<double>(consumed) / m_size);
    }
    fw::CheckTimeLimit();
  }
  // A negative count would move backwards over bytes already handed out.
  if (n < 0 || consumed > m_size || n > Remaining()) ThrowEndOfFile();
}

const uint8_t* CDataSource::TakeBytes(int32_t n) {
  Account(n);
  const uint8_t* taken = m_current;
  m_current += n;
  return taken;
}

void CDataSource::SkipBytes(int64_t count) {
  if (count > Remaining()) FailPastEnd(count);
  if (count > 0) TakeBytes(static_cast<int32_t>(count));
}

void CDataSource::FailPastEnd(int64_t wanted) {
  // Through the accounting, so that the read counter and the progress tell the same story as
  // any other short read.
  TakeBytes(static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, INT32_MAX)));
  ThrowEndOfFile();
}
