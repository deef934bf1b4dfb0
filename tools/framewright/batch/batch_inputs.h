#pragma once

// The files of `framewright batch`: the names given, with folders walked when asked.

#include <string>
#include <string_view>
#include <vector>

namespace fw::command {

struct BatchInput {
  std::string path;
  std::string problem;  // why it cannot be worked on (a folder, say); empty when it can
};

// The names in a list read from standard input: one a line ('\n'), or each ended by NUL when
// `nulSeparated`. Empty names are dropped; nothing else is changed, so names may hold blanks
// (and, with NUL, line breaks).
std::vector<std::string> SplitNameList(std::string_view text, bool nulSeparated);

// The inputs of the names, in their order. A folder is a failed input unless `recursive`; then
// it stands for the files under it, each folder's entries in byte order of their names.
// Symbolic links to files are followed, links to folders are not (they could lead in a circle).
// A name that does not exist stays as it is: loading it says so.
std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& names, bool recursive);

}  // namespace fw::command
