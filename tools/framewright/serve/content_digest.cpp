/*
 * Computes a 128-bit XXH3 digest of a file's bytes and memoises it by path and identity, so a file
 * that still shows the same identity is not read again. DigestFile opens the file, compares its
 * identity before and after reading with the one the caller saw, and reads in 256 KiB chunks. Any
 * mismatch, read error or hash failure gives null. Learn checks the memo first and remembers only
 * successful digests. Shared is one process-wide instance.
 */
#include "content_digest.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace fw::command {
namespace {

// Many times the pictures of a busy site's working set: an entry takes about a hundred bytes
// with its path.
constexpr size_t kSharedCapacity = 100000;
constexpr size_t kReadBytes = 256 * 1024;

struct StateDeleter {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (m_fd >= 0) close(m_fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::optional<FileContent> DigestFile(const std::string& path, const FileIdentity& identity) {
  const OpenFile file(path);
  // Checking the open descriptor rather than the path ties the digest to the file actually opened,
  // even if the path is replaced later.
  if (file.fd() < 0 || IdentityOfOpenFile(file.fd()) != identity) return std::nullopt;
  const std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::vector<char> buffer(kReadBytes);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(file.fd(), buffer.data(), buffer.size());
    // An interrupted read is retried; any other error gives null.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // The running total must equal identity.size at the end, so a file that grew or shrank during
    // the read gives null.
    total += static_cast<uint64_t>(got);
    if (XXH3_128bits_update(state.get(), buffer.data(), static_cast<size_t>(got)) != XXH_OK) {
      return std::nullopt;
    }
  }
  // Bytes written meanwhile show as another length or modification time.
  if (IdentityOfOpenFile(file.fd()) != identity || total != identity.size) return std::nullopt;
  const XXH128_hash_t digest = XXH3_128bits_digest(state.get());
  return FileContent{identity.size, digest.high64, digest.low64};
}

std::optional<FileContent> ContentDigests::Known(const std::string& path,
                                                 const FileIdentity& identity) const {
  FileContent content;
  if (!m_memo.Recall(path, identity, content)) return std::nullopt;
  return content;
}

std::optional<FileContent> ContentDigests::Learn(const std::string& path,
                                                 const FileIdentity& identity) {
  // Failures are not remembered, so the next call reads the file again.
  if (auto known = Known(path, identity)) return known;
  const std::optional<FileContent> content = DigestFile(path, identity);
  if (content) m_memo.Remember(path, identity, *content);
  return content;
}

ContentDigests& ContentDigests::Shared() {
  static ContentDigests shared(kSharedCapacity);
  return shared;
}

}  // namespace fw::command
