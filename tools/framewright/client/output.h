#pragma once

// Writing to file descriptors without stdio buffering, so that printed values and the bytes of
// the page's response reach standard output in the order they were produced.

#include <string>

#include "core/file_io.h"  // WriteAll: everything, after interruptions and short writes

namespace fw::command {

// Reads a whole file ("-" is standard input); 0 or the errno of the failure.
int ReadAll(const std::string& path, std::string& contents);

}  // namespace fw::command
