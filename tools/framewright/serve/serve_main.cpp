// framewright-serve: the commands that need the HTTP library or libcrypto, a program of their own
// so that only it loads them. `framewright serve ARGUMENTS` runs it as
// `framewright-serve serve ARGUMENTS`, `framewright sign ...` as `framewright-serve sign ...`.
#include <string>
#include <vector>

#include "serve_command.h"
#include "settings_check.h"
#include "sign_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const int status = fw::command::RefuseInvalidSettings(); status >= 0) return status;
  if (!arguments.empty() && (arguments[0] == "serve" || arguments[0] == "sign")) {
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    return arguments[0] == "sign" ? fw::command::SignCommand(rest)
                                  : fw::command::ServeCommand(rest);
  }
  // Started by hand with the server's own arguments, as before it had a second command.
  return fw::command::ServeCommand(arguments);
}
