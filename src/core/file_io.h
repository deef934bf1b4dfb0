#pragma once

// Writing files without stdio: complete writes, and files replaced in one step so that a reader
// sees the old content or the new one, never a part, and a failure leaves the old one intact.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

// Writes all `size` bytes, going on after short writes and interruptions. 0, or the errno of
// the write that failed (EIO for one that wrote nothing).
int WriteAll(int fd, const void* data, size_t size);
inline int WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, text.data(), text.size());
}

// The mode creat() would give a new file asked for with `requested`: less the process's umask,
// which is read without being changed.
mode_t ModeForNewFile(mode_t requested);

// The user's home folder: $HOME when it is set and not empty, else the password database's entry;
// empty when neither names one.
std::string HomeFolder();

// The folder a path names its file in: "." for a bare name, "/" for one at the root.
std::string ParentFolder(const std::string& path);

// The file a write to `path` lands in: a symbolic link is followed to its target (the link then
// still points at the new file), as opening the path for writing would.
std::string WriteTarget(const std::string& path);

// The mode the replacement of `target` gets: the existing file's own, or what a plain create
// would give a new file. 0, or EISDIR / EINVAL when the target exists and is no regular file.
int ReplacementMode(const std::string& target, mode_t& mode);

// A temporary file beside its target that takes the target's place once it is complete. Where
// the folder allows no new file but the target exists and may be written (a web server's folder
// that only its files are writable in), the target is written in place instead, once the
// content is complete, and the trace says so: the old content is then lost only if that last
// write itself fails.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { Discard(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates ".<name>.XXXXXX" in the target's folder (a rename never crosses file systems) with
  // exactly `mode`, or makes ready to write the target in place (see above). 0 or an errno;
  // nothing is left behind on failure.
  int Create(const std::string& target, mode_t mode);
  bool IsOpen() const { return m_fd >= 0 || m_inPlace; }
  bool InPlace() const { return m_inPlace; }

  // Writes `data`, flushes it to disk and renames the file over the target, so that a crash
  // leaves the old file or the new one. 0, or the errno of the first step that failed; the
  // temporary file is removed then.
  int Commit(const void* data, size_t size);

  // Removes the temporary file, if any: the target stays as it was.
  void Discard();

 private:
  int CommitInPlace(const void* data, size_t size);

  std::string m_target;
  std::string m_temporary;
  int m_fd = -1;
  bool m_inPlace = false;
};

// Replaces the file at `path` with `data` through a ReplacementFile, then flushes the folder so
// that the rename itself survives a crash (a failure of that last flush is not reported: the
// data is safe by then). 0 or an errno.
int ReplaceFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace fw
