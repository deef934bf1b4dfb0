#pragma once

// The verbs of the framewright program; each takes the arguments after its name and returns the
// exit status. `batch` is a library of its own (batch/batch_command.h), and `serve` and `sign`
// run in the framewright-serve program (serve/).

#include <string>
#include <vector>

namespace fw::command {

// `object` is the ProgID given before the subcommand, or empty.
int RunCommand(const std::vector<std::string>& arguments, const std::string& object);
int DescribeCommand(const std::vector<std::string>& arguments, const std::string& object);
int RegisterCommand(const std::vector<std::string>& arguments, bool unregister);
int InfoCommand(const std::vector<std::string>& arguments);
// `framewright serve` and `framewright sign`: replaces this process with framewright-serve beside
// it, given `command` and then `arguments` (serve_launcher.cpp). Only that program links the HTTP
// library and libcrypto, which every other command would otherwise load and initialise at
// start-up. Returns only on failure (status 1).
int StartServeProgram(const std::string& command, const std::vector<std::string>& arguments);

}  // namespace fw::command
