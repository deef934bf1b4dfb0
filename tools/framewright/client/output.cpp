/*
 * Reads a whole file, or standard input for "-", into a string in 64 KiB chunks, retrying reads
 * that a signal interrupted.
 */
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fw::command {

int ReadAll(const std::string& path, std::string& contents) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  contents.clear();
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  // Standard input is left open; after a read error, `contents` keeps the bytes read before it.
  if (!standardInput) close(fd);
  return error;
}

}  // namespace fw::command
