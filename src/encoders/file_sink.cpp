#include "encoders/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/report.h"
#include "core/system_error.h"

namespace {

// The process's file creation mask, read without changing it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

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

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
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
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat existing;
  if (::stat(m_target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      RecordErrno(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
      return -1;
    }
    mode = existing.st_mode & 07777;
  }

  const size_t slash = m_target.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
  std::string pattern = directory + "." + base + ".XXXXXX";
  m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (m_fd < 0) {
    RecordErrno(errno);
    return -1;
  }
  m_temporary = pattern;
  if (::fchmod(m_fd, mode) != 0) {
    RecordErrno(errno);
    Discard();
    return -1;
  }
  if (!m_block.Allocate(static_cast<size_t>(size))) {
    RecordErrno(ENOMEM);
    Discard();
    return -1;
  }
  Init(path, m_block.data(), size);
  return 0;
}

void CFileSink::Close() {
  if (m_fd < 0) {
    CDataSink::Close();
    return;
  }
  const bool written =
      WriteAll(m_fd, GetBuffer(), static_cast<size_t>(Written())) && ::fsync(m_fd) == 0;
  const int writeError = errno;
  const bool closed = ::close(m_fd) == 0;
  m_fd = -1;
  if (!written || !closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    const int32_t code = RecordErrno(!written ? writeError : errno);
    const std::string target = m_target;
    Discard();
    ReportFailureF(code, "Writing %s failed", target.c_str());
  }
  m_temporary.clear();
  CDataSink::Close();
  m_block.Release();
}

void CFileSink::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
  CDataSink::Close();
  m_block.Release();
}
