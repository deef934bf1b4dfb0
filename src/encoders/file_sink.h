#pragma once

#include <string>

#include "core/file_io.h"
#include "encoders/data_sink.h"

// A sink that becomes a file. The bytes are collected in memory and written in one piece to a
// temporary file beside the target, which replaces the target only once everything is written
// and flushed. A failed or abandoned encoding leaves an existing target exactly as it was.
class CFileSink : public CDataSink {
 public:
  ~CFileSink() override;

  // Creates the temporary file and starts a buffer for at most size bytes; 0, or -1 when either
  // fails.
  virtual int Open(const char* path, int64_t size);
  // Writes the buffer, flushes it to disk and renames the temporary file over the target.
  // Fails with a system error number and "Writing %s failed" (the temporary file is removed).
  void Close() override;

 private:
  void Discard();

  std::string m_target;
  fw::ReplacementFile m_file;
};
