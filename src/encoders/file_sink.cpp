#include "encoders/file_sink.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/file_io.h"
#include "core/report.h"
#include "core/system_error.h"

namespace {

// The file a write to path lands in: a symbolic link is followed to its target, as opening the
// path for writing would.
std::string ResolveTarget(const char* path) {
  struct stat info;
  if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path, nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

}  // namespace

CFileSink::~CFileSink() {
  Discard();
}

int CFileSink::Open(const char* path, int64_t size) {
  Discard();
  if (path == nullptr || *path == '\0' || size < 0) return -1;
  m_target = ResolveTarget(path);

  // A new file gets the mode a plain create would give it; a replaced file keeps its own.
  mode_t mode = fw::ModeForNewFile(0666);
  struct stat existing;
  if (::stat(m_target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      RecordErrno(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
      return -1;
    }
    mode = existing.st_mode & 07777;
  }

  if (const int error = m_file.Create(m_target, mode); error != 0) {
    RecordErrno(error);
    return -1;
  }
  if (!Init(path, size)) {
    RecordErrno(ENOMEM);
    Discard();
    return -1;
  }
  return 0;
}

void CFileSink::Close() {
  if (!m_file.IsOpen()) {
    CDataSink::Close();
    return;
  }
  if (const int error = m_file.Commit(GetBuffer(), static_cast<size_t>(Written())); error != 0) {
    const int32_t code = RecordErrno(error);
    const std::string target = m_target;
    Discard();
    ReportFailureF(code, "Writing %s failed", target.c_str());
  }
  CDataSink::Close();
}

void CFileSink::Discard() {
  m_file.Discard();
  CDataSink::Close();
}
