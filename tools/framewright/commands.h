#pragma once

// The subcommands; each takes the arguments after its name and returns the exit status.

#include <string>
#include <vector>

#include "framewright/com.h"

namespace fw::command {

inline constexpr const char* kDefaultProgId = "Tessarine.Framewright";

// `object` is the ProgID given before the subcommand, or empty.
int RunCommand(const std::vector<std::string>& arguments, const std::string& object);
int DescribeCommand(const std::vector<std::string>& arguments, const std::string& object);
// Statements on many files at once, each loaded and saved by the command (batch_command.cpp).
int BatchCommand(const std::vector<std::string>& arguments, const std::string& object);
int RegisterCommand(const std::vector<std::string>& arguments, bool unregister);
// The HTTP server (serve_command.cpp) and `sign` (sign_command.cpp), the two commands of the
// framewright-serve program.
int ServeCommand(const std::vector<std::string>& arguments);
int SignCommand(const std::vector<std::string>& arguments);
// `framewright serve` and `framewright sign`: replaces this process with framewright-serve beside
// it, given `command` and then `arguments` (serve_launcher.cpp). Only that program links the HTTP
// library and libcrypto, which every other command would otherwise load and initialise at
// start-up. Returns only on failure (status 1).
int StartServeProgram(const std::string& command, const std::vector<std::string>& arguments);

// Reports a failed creation of `progId` on standard error; exit status 1.
int CreationFailed(const std::string& progId, HRESULT hr, const std::string& detail);

}  // namespace fw::command
