/*
 * Keeps every lookup confined to one folder. Open stores that folder's canonical absolute path.
 * Resolve appends the request's names to it and canonicalises the result with realpath, which
 * follows symbolic links. It keeps only results equal to the root or below it that are regular
 * files or folders. List reads a folder through Resolve, so each child passes the same test before
 * it is sorted.
 */
#include "root_folder.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fw::command {
namespace {

std::string Join(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (const std::string& name : names) path += "/" + name;
  return path;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // An empty string means realpath failed, for example on a missing entry. Callers treat it as
  // missing.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

bool RootFolder::Open(const std::string& folder, std::string& problem) {
  m_path = RealPath(folder);
  struct stat status {};
  if (m_path.empty() || stat(m_path.c_str(), &status) != 0) {
    problem = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    problem = folder + ": not a folder";
    return false;
  }
  return true;
}

bool RootFolder::Inside(const std::string& resolved) const {
  if (resolved == m_path) return true;
  // "/" as the root: every absolute path is inside.
  const std::string prefix = m_path == "/" ? m_path : m_path + "/";
  return resolved.compare(0, prefix.size(), prefix) == 0;
}

RootFolder::Entry RootFolder::Resolve(const std::vector<std::string>& names) const {
  Entry entry;
  const std::string resolved = RealPath(Join(m_path, names));
  if (resolved.empty() || !Inside(resolved)) return entry;
  struct stat status {};
  if (stat(resolved.c_str(), &status) != 0) return entry;
  if (S_ISREG(status.st_mode)) {
    entry.kind = Kind::File;
  } else if (S_ISDIR(status.st_mode)) {
    entry.kind = Kind::Folder;
  } else {
    return entry;
  }
  entry.path = resolved;
  return entry;
}

std::vector<RootFolder::Listed> RootFolder::List(const std::vector<std::string>& names,
                                                 size_t limit) const {
  std::vector<Listed> listed;
  const Entry folder = Resolve(names);
  if (folder.kind != Kind::Folder) return listed;
  DIR* directory = opendir(folder.path.c_str());
  if (directory == nullptr) return listed;
  std::vector<std::string> childNames = names;
  // The limit counts kept entries, not entries read. Which ones survive the cut depends on
  // readdir's unspecified order, which the sort below does not change.
  while (listed.size() < limit) {
    const dirent* child = readdir(directory);
    if (child == nullptr) break;
    // Hidden entries, "." and ".." are not shown.
    if (child->d_name[0] == '.') continue;
    childNames.push_back(child->d_name);
    // Each child is resolved on its own, so a link that leads outside the root, or to a FIFO or
    // device, is left out.
    const Kind kind = Resolve(childNames).kind;
    childNames.pop_back();
    if (kind != Kind::Missing) listed.push_back({child->d_name, kind});
  }
  closedir(directory);
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    // Folders come before files. Missing entries were already dropped.
    if (a.kind != b.kind) return a.kind == Kind::Folder;
    return a.name < b.name;
  });
  return listed;
}

}  // namespace fw::command
