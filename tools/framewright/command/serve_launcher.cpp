#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "object_creation.h"
#include "usage.h"

namespace fw::command {

int StartServeProgram(const std::string& command, const std::vector<std::string>& arguments) {
  // The program is looked for only beside this one (by the kernel's path of the running
  // program), never through PATH, so what runs is what was installed with the command.
  const std::string folder = CommandFolder();
  const std::string program = (folder.empty() ? std::string(".") : folder) + "/framewright-serve";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("framewright-serve"));
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  PrintError(command + ": cannot start " + program + ": " + std::strerror(errno));
  return 1;
}

}  // namespace fw::command
