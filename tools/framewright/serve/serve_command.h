#pragma once

// framewright serve: the page host as an HTTP server, the main command of the framewright-serve
// program.

#include <string>
#include <vector>

namespace fw::command {

// The arguments after "serve"; returns the exit status.
int ServeCommand(const std::vector<std::string>& arguments);

}  // namespace fw::command
