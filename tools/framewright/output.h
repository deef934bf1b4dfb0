#pragma once

// Writing to file descriptors without stdio buffering, so that printed values and the bytes of
// the page's response reach standard output in the order they were produced.

#include <cstddef>
#include <string>
#include <string_view>

namespace fw::command {

// Writes everything, retrying after interruptions and short writes; 0 or the errno of the
// failure.
int WriteAll(int fd, const void* data, size_t size);
inline int WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, text.data(), text.size());
}

// Reads a whole file ("-" is standard input); 0 or the errno of the failure.
int ReadAll(const std::string& path, std::string& contents);

}  // namespace fw::command
