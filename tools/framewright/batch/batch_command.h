#pragma once

// framewright batch: statements on many files at once, each loaded and saved by the command, on
// a pool of threads of its own.

#include <string>
#include <vector>

namespace fw::command {

// The arguments after "batch"; `object` is the ProgID given before it, or empty. Returns the exit
// status.
int BatchCommand(const std::vector<std::string>& arguments, const std::string& object);

}  // namespace fw::command
