#include "encoders/data_sink.h"

#include <cstring>

#include "core/error_codes.h"
#include "core/text_exception.h"

void CDataSink::Init(const char* name, uint8_t* buffer, int64_t capacity) {
  m_name = name != nullptr ? name : "";
  m_buffer = buffer;
  m_capacity = capacity;
  m_written = 0;
}

void CDataSink::Close() {
  m_name.clear();
  m_buffer = nullptr;
  m_written = 0;
}

void CDataSink::Reserve(int64_t length) const {
  if (length < 0 || length > m_capacity - m_written) {
    throw CTextException(ERR_END_OF_FILE, "Buffer overflow while encoding.\n");
  }
}

int64_t CDataSink::WriteBytes(int64_t length, const void* source) {
  Reserve(length);
  if (length > 0) std::memcpy(m_buffer + m_written, source, static_cast<size_t>(length));
  m_written += length;
  return length;
}

void CDataSink::SkipBytes(int64_t length) {
  Reserve(length);
  m_written += length;
}
