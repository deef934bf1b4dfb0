/*
 * Turns the in-memory sink into a file: Open prepares a replacement file for the target and the
 * buffer, Close commits the collected bytes through it, and Discard drops both. The destructor
 * discards, so anything not committed by Close is abandoned.
 */
#include "encoders/file_sink.h"

#include <cerrno>

#include "core/file_io.h"
#include "core/report.h"
#include "core/system_error.h"

CFileSink::~CFileSink() {
  Discard();
}

int CFileSink::Open(const char* path, int64_t size) {
  Discard();
  // Rejected before any file is touched.
  if (path == nullptr || *path == '\0' || size < 0) return -1;
  m_target = fw::WriteTarget(path);

  // A new file gets the mode a plain create would give it; a replaced file keeps its own.
  mode_t mode = 0;
  if (const int error = fw::ReplacementMode(m_target, mode); error != 0) {
    RecordErrno(error);
    return -1;
  }

  if (const int error = m_file.Create(m_target, mode); error != 0) {
    RecordErrno(error);
    return -1;
  }
  // The temporary file is removed again when the buffer cannot be allocated.
  if (!Init(path, size)) {
    RecordErrno(ENOMEM);
    Discard();
    return -1;
  }
  return 0;
}

void CFileSink::Close() {
  // Nothing to commit: only the buffer and name are released.
  if (!m_file.IsOpen()) {
    CDataSink::Close();
    return;
  }
  if (const int error = m_file.Commit(GetBuffer(), static_cast<size_t>(Written())); error != 0) {
    const int32_t code = RecordErrno(error);
    const std::string target = m_target;
    // The temporary file is removed before the report, which throws.
    Discard();
    ReportFailureF(code, "Writing %s failed", target.c_str());
  }
  CDataSink::Close();
}

void CFileSink::Discard() {
  m_file.Discard();
  CDataSink::Close();
}
