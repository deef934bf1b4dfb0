// framewright: an automation client and page host for the Framewright component.
#include <unistd.h>

#include <string>
#include <vector>

#include "batch_command.h"
#include "commands.h"
#include "output.h"
#include "settings_check.h"
#include "usage.h"

namespace fw::command {

namespace {

// Options before the command name are global. The scan stops at the first argument that is not two
// or more characters starting with '-', so "-" is taken as a command name.
int Main(const std::vector<std::string>& arguments) {
  std::string object;
  size_t i = 0;
  for (; i < arguments.size() && arguments[i].size() > 1 && arguments[i][0] == '-'; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") return ShowHelp("");
    if (argument == "--version") {
      WriteAll(STDOUT_FILENO, std::string("framewright ") + FRAMEWRIGHT_VERSION + "\n");
      return 0;
    }
    if (argument == "--object") {
      // A missing or empty value after --object is a usage error. "--object=" with nothing after
      // it fails the size test below and is reported as an unknown option.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return UsageError("", "--object needs a ProgID");
      }
      object = arguments[++i];
    } else if (argument.rfind("--object=", 0) == 0 && argument.size() > 9) {
      object = argument.substr(9);
    } else {
      return UsageError("", "unknown option '" + argument + "'");
    }
  }
  if (i >= arguments.size()) return UsageError("", "no command given");
  const std::string& command = arguments[i];
  // Help is given whatever the environment holds; every other command needs good settings.
  if (command != "help") {
    // RefuseInvalidSettings returns a negative value to go on, or the exit status to stop with.
    if (const int status = RefuseInvalidSettings(); status >= 0) return status;
  }
  // Holds only the arguments after the command name; the global options are not passed on.
  const std::vector<std::string> rest(arguments.begin() + static_cast<ptrdiff_t>(i) + 1,
                                      arguments.end());
  if (command == "run") return RunCommand(rest, object);
  if (command == "describe") return DescribeCommand(rest, object);
  if (command == "batch") return BatchCommand(rest, object);
  if (command == "register" || command == "unregister") {
    // Only run, describe and batch receive the ProgID. The other commands refuse --object instead
    // of ignoring it.
    if (!object.empty()) return UsageError(command, "--object does not apply to " + command);
    return RegisterCommand(rest, command == "unregister");
  }
  if (command == "serve") {
    if (!object.empty()) return UsageError(command, "--object does not apply to serve");
    return StartServeProgram(command, rest);
  }
  if (command == "sign") {
    if (!object.empty()) return UsageError(command, "--object does not apply to sign");
    return StartServeProgram(command, rest);
  }
  if (command == "help") {
    if (rest.size() > 1) return UsageError("help", "name one command");
    const std::string topic = rest.empty() ? std::string() : rest[0];
    // This list has to name the same commands that are dispatched in this function, or help would
    // refuse a real command.
    if (!topic.empty() && topic != "run" && topic != "batch" && topic != "describe" &&
        topic != "register" && topic != "unregister" && topic != "serve" && topic != "sign" &&
        topic != "info") {
      return UsageError("", "unknown command '" + topic + "'");
    }
    return ShowHelp(topic);
  }
  if (command == "info") {
    if (!object.empty()) return UsageError(command, "--object does not apply to info");
    return InfoCommand(rest);
  }
  return UsageError("", "unknown command '" + command + "'");
}

}  // namespace
}  // namespace fw::command

int main(int argc, char** argv) {
  // argv[0] is dropped, so Main sees only the user's arguments.
  return fw::command::Main(std::vector<std::string>(argv + 1, argv + argc));
}
