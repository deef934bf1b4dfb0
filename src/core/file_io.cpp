/*
 * Writes a file by replacement. A temporary file is created beside the target, filled, flushed to
 * disk and renamed over the target, and then the folder is flushed. Every function reports failure
 * as an errno value, with 0 for success, and nothing throws. ReplacementFile holds the state
 * between the two calls it needs in order, Create and then Commit, or Discard. Discard removes any
 * temporary file still present. When the folder refuses a new file but the target is writable,
 * Create switches to in-place mode and Commit truncates and rewrites the target directly.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/trace.h"

namespace fw {

// Loops until every byte is written, because write may store only part of the buffer. A call
// interrupted by a signal is retried.
int WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Only a device that is full or gone writes nothing without saying why; retrying would spin.
    if (written == 0) return EIO;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// Falls back to 022 when the status file or its Umask line is missing. The value is parsed as
// octal, so with a mask of 022 a request of 0666 gives 0644.
mode_t ModeForNewFile(mode_t requested) {
  // umask() can only be read by setting it, which would race with other threads creating files.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return requested & ~mask;
}

// Returns an empty string when HOME is empty or unset and no password entry can be read.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// For example, "a.jpg" gives ".", "/a.jpg" gives "/", and "/x/y/a.jpg" gives "/x/y".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Resolves a symbolic link, so a rename replaces the file it points to rather than the link
// itself. If resolution fails, the path comes back unchanged.
std::string WriteTarget(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// A missing target gets the default new-file mode. An existing regular file keeps its permission
// bits. A folder gives EISDIR, and any other kind of file gives EINVAL.
int ReplacementMode(const std::string& target, mode_t& mode) {
  struct stat existing;
  if (::stat(target.c_str(), &existing) != 0) {
    mode = ModeForNewFile(0666);
    return 0;
  }
  if (!S_ISREG(existing.st_mode)) return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
  mode = existing.st_mode & 07777;
  return 0;
}

// "/x/a.jpg" becomes "/x/.a.jpg.XXXXXX". The temporary file sits in the target's folder, so the
// later rename stays on one filesystem. The fchmod is needed because mkostemp creates the file
// with mode 0600.
int ReplacementFile::Create(const std::string& target, mode_t mode) {
  Discard();
  const size_t slash = target.rfind('/');  // npos + 1 is 0: a bare name has no folder part
  std::string pattern = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A folder that takes no new file may still hold a target that can be written.
    if ((error == EACCES || error == EPERM) && ::access(target.c_str(), W_OK) == 0) {
      Trace(1, "Cannot create a temporary file beside %s (%s); it is written in place.\n",
            target.c_str(), std::strerror(error));
      m_target = target;
      m_inPlace = true;
      return 0;
    }
    return error;
  }
  m_fd = fd;
  m_temporary = pattern;
  m_target = target;
  if (::fchmod(m_fd, mode) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  return 0;
}

// Clears in-place mode first, so a second Commit takes the normal path. A failure partway through
// leaves the target truncated or partly written.
int ReplacementFile::CommitInPlace(const void* data, size_t size) {
  m_inPlace = false;
  const int fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteAll(fd, data, size);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// m_fd is reset before the rename so Discard cannot close it twice. On failure, Discard unlinks
// the temporary file. On success, the name is cleared so a later Discard cannot delete what is now
// the target.
int ReplacementFile::Commit(const void* data, size_t size) {
  if (m_inPlace) return CommitInPlace(data, size);
  if (m_fd < 0) return EBADF;
  int error = WriteAll(m_fd, data, size);
  if (error == 0 && ::fsync(m_fd) != 0) error = errno;
  const bool closed = ::close(m_fd) == 0;
  if (error == 0 && !closed) error = errno;
  m_fd = -1;
  if (error == 0 && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    return error;
  }
  m_temporary.clear();
  return 0;
}

void ReplacementFile::Discard() {
  m_inPlace = false;
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
}

// Uses the mode as given: this function never calls WriteTarget or ReplacementMode. An error from
// opening or flushing the folder is ignored once the rename has succeeded.
int ReplaceFile(const std::string& path, std::string_view data, mode_t mode) {
  ReplacementFile file;
  if (const int error = file.Create(path, mode); error != 0) return error;
  if (const int error = file.Commit(data.data(), data.size()); error != 0) return error;
  const int folder = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

}  // namespace fw
