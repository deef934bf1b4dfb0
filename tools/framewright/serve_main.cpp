// framewright-serve: the HTTP server of `framewright serve`, a program of its own so that only
// it loads the HTTP library. `framewright serve ARGUMENTS` runs it with the same arguments.
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  return fw::command::ServeCommand(std::vector<std::string>(argv + 1, argv + argc));
}
