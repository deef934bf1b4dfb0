#pragma once

// The folder a page host serves from. Every name a request gives is resolved under it, with
// symbolic links followed; whatever resolves outside it, or is neither a regular file nor a
// folder (a FIFO would block a worker, a device has no picture), counts as missing.

#include <string>
#include <vector>

namespace fw::command {

class RootFolder {
 public:
  enum class Kind { Missing, File, Folder };
  struct Entry {
    Kind kind = Kind::Missing;
    std::string path;  // absolute, without symbolic links
  };
  struct Listed {
    std::string name;
    Kind kind = Kind::Missing;
  };

  // False with `problem` set when `folder` is not an existing folder.
  bool Open(const std::string& folder, std::string& problem);
  const std::string& path() const { return m_path; }

  // Only the names' file system entries are looked at (lstat and readlink); nothing is opened.
  Entry Resolve(const std::vector<std::string>& names) const;

  // The visible entries of a folder under the root that resolve inside it, folders first, each
  // group sorted by name; at most `limit` of them.
  std::vector<Listed> List(const std::vector<std::string>& names, size_t limit) const;

 private:
  bool Inside(const std::string& resolved) const;

  std::string m_path;
};

}  // namespace fw::command
