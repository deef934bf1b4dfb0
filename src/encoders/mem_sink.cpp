#include "encoders/mem_sink.h"

int CMemSink::Open(const char* name, int64_t size) {
  if (size < 0 || !m_block.Allocate(static_cast<size_t>(size))) return -1;
  Init(name, m_block.data(), size);
  return 0;
}

void CMemSink::Close() {
  CDataSink::Close();
  m_block.Release();
}
