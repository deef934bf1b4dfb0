/*
 * Starts a memory output of at most size bytes, rejecting negative sizes.
 */
#include "encoders/mem_sink.h"

int CMemSink::Open(const char* name, int64_t size) {
  return size >= 0 && Init(name, size) ? 0 : -1;
}
