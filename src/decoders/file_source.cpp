#include "decoders/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/error_codes.h"
#include "core/system_error.h"

namespace {

// Closes a descriptor when the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// ENOENT does not tell a missing file from a missing directory on the way to it.
bool ParentDirectoryExists(const char* path) {
  std::string parent(path);
  const size_t slash = parent.find_last_of('/');
  if (slash == std::string::npos) return true;  // relative to the working directory
  parent.resize(slash == 0 ? 1 : slash);
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int TranslateOpenError(int errnum, const char* path) {
  const int32_t systemError = RecordErrno(errnum);
  switch (errnum) {
    case ENOENT:
      return ParentDirectoryExists(path) ? ERR_FILE_NOT_FOUND : ERR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERR_ACCESS_DENIED;
    default:
      return systemError;
  }
}

// Reads exactly size bytes unless the file shrinks meanwhile; returns the count read, or -1.
ssize_t ReadAll(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, out + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

CFileSource::~CFileSource() {
  if (IsOpen()) CFileSource::Close();
}

int CFileSource::OpenFile(const char* path) {
  if (path == nullptr) return TranslateOpenError(ENOENT, "");
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return TranslateOpenError(errno, path);

  struct stat info;
  if (::fstat(file.get(), &info) != 0) return RecordErrno(errno);
  if (S_ISDIR(info.st_mode)) return RecordErrno(EISDIR);
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return RecordErrno(EINVAL);
  if (info.st_size > std::numeric_limits<int32_t>::max()) return ERR_IMAGE_TOO_LARGE;

  const auto size = static_cast<size_t>(info.st_size);
  // The read fills the block; only a file that shrinks meanwhile leaves a tail to clear.
  if (!m_contents.AllocateForOverwrite(size)) return RecordErrno(ENOMEM);
  const ssize_t got = ReadAll(file.get(), m_contents.data(), size);
  if (got < 0) {
    const int error = RecordErrno(errno);
    m_contents.Release();
    return error;
  }
  if (got == 0) {
    m_contents.Release();
    return RecordErrno(EINVAL);
  }
  std::memset(m_contents.data() + got, 0, size - static_cast<size_t>(got));
  SetBlock(m_contents.data(), static_cast<int32_t>(got));
  Open(path, static_cast<int32_t>(got));
  return 0;
}

void CFileSource::Close() {
  ClearBlock();
  CDataSource::Close();
  m_contents.Release();
}
