/*
 * Turns the names given to the batch into inputs, each a path plus a problem that is empty when
 * the file can be worked on. ExpandInputs keeps anything that is not a folder as given; a folder
 * either becomes a failed input or, when recursive, is handed to Walk. Walk appends a folder's
 * regular files, sorted, and then recurses into its sorted subfolders. SplitNameList cuts a list
 * read from standard input at each line break or NUL.
 */
#include "batch_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fw::command {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  // A slash is added only when the folder lacks one, so "a/" and "a" both join with "b" to give
  // "a/b".
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The files under `folder`, depth first. A folder that cannot be read becomes a failed input of
// its own, and the walk goes on with the rest.
void Walk(const std::string& folder, std::vector<BatchInput>& inputs) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  std::vector<std::string> files;
  std::vector<std::string> folders;
  // increment(error) reports a failure through `error` instead of throwing; the loop stops at the
  // first one.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    std::error_code ignored;
    const std::string path = Join(folder, entry.path().filename().string());
    // The checks' own errors are ignored, so an entry whose type cannot be read is treated as none
    // of these and left out.
    if (entry.is_symlink(ignored)) {
      // A link counts for the file it leads to; links to folders are left out.
      if (std::filesystem::is_regular_file(entry.path(), ignored)) files.push_back(path);
    } else if (entry.is_directory(ignored)) {
      folders.push_back(path);
    } else if (entry.is_regular_file(ignored)) {
      files.push_back(path);
    }
  }
  // Files already gathered from this folder are dropped; the folder becomes one failed input in
  // their place.
  if (error) {
    inputs.push_back({folder, "cannot read the folder: " + error.message()});
    return;
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  // A folder's own files come before everything in its subfolders.
  for (std::string& file : files) inputs.push_back({std::move(file), {}});
  for (const std::string& inner : folders) Walk(inner, inputs);
}

}  // namespace

std::vector<std::string> SplitNameList(std::string_view text, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    // Empty pieces are skipped, so "a\n\nb\n" gives just "a" and "b".
    if (end > start) names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& names, bool recursive) {
  std::vector<BatchInput> inputs;
  for (const std::string& name : names) {
    // A name that stat cannot find counts as not a folder and is kept as a plain input.
    if (!IsFolder(name)) {
      inputs.push_back({name, {}});
    } else if (recursive) {
      Walk(name, inputs);
    } else {
      inputs.push_back({name, "is a folder; use --recursive"});
    }
  }
  return inputs;
}

}  // namespace fw::command
