#include "encoders/data_sink.h"

#include <cerrno>
#include <cstring>

#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/report.h"
#include "core/system_error.h"
#include "core/text_exception.h"
#include "core/trace.h"

namespace {
// Enough for a typical web picture in one piece.
constexpr int64_t kFirstBufferBytes = int64_t{256} << 10;

// Reported like every other failure (traced, recorded for the caller, thrown), except that the
// thrown text is the bare text without the decoder prefix, as callers match it exactly.
[[noreturn]] void ReportOverflow() {
  static constexpr char kText[] = "Buffer overflow while encoding.\n";
  Trace(0, "%s", kText);
  SetLastError(ERR_END_OF_FILE, 0, kText);
  throw CTextException(ERR_END_OF_FILE, kText);
}

}  // namespace

bool CDataSink::Init(const char* name, int64_t capacity) {
  m_name = name != nullptr ? name : "";
  m_capacity = capacity < 0 ? 0 : capacity;
  m_written = 0;
  const int64_t first = m_capacity < kFirstBufferBytes ? m_capacity : kFirstBufferBytes;
  return m_block.AllocateForOverwrite(static_cast<size_t>(first));
}

void CDataSink::Close() {
  m_name.clear();
  m_block.Release();
  m_written = 0;
}

void CDataSink::Reserve(int64_t length) {
  if (length < 0 || length > m_capacity - m_written) ReportOverflow();
  const int64_t needed = m_written + length;
  const auto held = static_cast<int64_t>(m_block.size());
  if (needed <= held) return;
  // Doubling keeps the copying linear in the output; the capacity bounds it (and the doubling
  // never overflows, as it stops at the capacity).
  int64_t next = held > 0 ? held : 1;
  while (next < needed) next = next > m_capacity / 2 ? m_capacity : 2 * next;
  if (!m_block.GrowForOverwrite(static_cast<size_t>(next))) {
    RecordErrno(ENOMEM);
    ReportFailureF(-1, "Opening %s failed", m_name.c_str());
  }
}

int64_t CDataSink::WriteBytes(int64_t length, const void* source) {
  Reserve(length);
  if (length > 0) std::memcpy(m_block.data() + m_written, source, static_cast<size_t>(length));
  m_written += length;
  return length;
}

void CDataSink::SkipBytes(int64_t length) {
  Reserve(length);
  if (length > 0) std::memset(m_block.data() + m_written, 0, static_cast<size_t>(length));
  m_written += length;
}
