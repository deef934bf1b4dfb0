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
int RegisterCommand(const std::vector<std::string>& arguments, bool unregister);
int ServeCommand(const std::vector<std::string>& arguments);

// Reports a failed creation of `progId` on standard error; exit status 1.
int CreationFailed(const std::string& progId, HRESULT hr, const std::string& detail);

}  // namespace fw::command
