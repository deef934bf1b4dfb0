#pragma once

#include "encoders/data_sink.h"

// A sink whose buffer outlives the encoding, for callers that send the bytes elsewhere.
class CMemSink : public CDataSink {
 public:
  // 0, or -1 when the buffer cannot be allocated.
  virtual int Open(const char* name, int64_t size);
  virtual const uint8_t* GetData() const { return GetBuffer(); }
};
