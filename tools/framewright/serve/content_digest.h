#pragma once

// Digests of the pictures' bytes, for entity tags that every server holding the same bytes
// agrees on, whatever disk, inode or copy they came from. A file is read for its digest once
// per version: the digest is remembered for as long as the file keeps its identity.

#include <cstddef>
#include <optional>
#include <string>

#include "file_memo.h"
#include "http_cache.h"

namespace fw::command {

// Reads the file at `path` whole and digests it. Null when it cannot be read, or when it is not
// (or no longer) the file `identity` describes: a file replaced or rewritten while it was read
// has no digest that stands for it.
std::optional<FileContent> DigestFile(const std::string& path, const FileIdentity& identity);

class ContentDigests {
 public:
  explicit ContentDigests(size_t capacity) : m_memo(capacity) {}

  // The remembered digest of the file while it has this identity; null when there is none yet.
  std::optional<FileContent> Known(const std::string& path, const FileIdentity& identity) const;
  // The remembered digest, or the file's, read now and remembered.
  std::optional<FileContent> Learn(const std::string& path, const FileIdentity& identity);

  // The one the server shares between its requests.
  static ContentDigests& Shared();

 private:
  FileMemo<FileContent> m_memo;
};

}  // namespace fw::command
