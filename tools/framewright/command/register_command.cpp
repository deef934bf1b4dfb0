// framewright register / unregister: a module's DllRegisterServer and DllUnregisterServer.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "automation/registry.h"
#include "commands.h"
#include "dispatch_client.h"
#include "hresult_text.h"
#include "object_creation.h"
#include "output.h"
#include "usage.h"

namespace fw::command {

// Takes at most one module path. Without one, the module beside the command is used.
int RegisterCommand(const std::vector<std::string>& arguments, bool unregister) {
  const char* command = unregister ? "unregister" : "register";
  std::string given;
  for (const std::string& argument : arguments) {
    if (argument == "-h" || argument == "--help") return ShowHelp(command);
    if (argument.size() > 1 && argument[0] == '-') {
      return UsageError(command, "unknown option '" + argument + "'");
    }
    if (!given.empty()) return UsageError(command, "more than one module given");
    // An empty name is refused here because an empty `given` is what marks "no module given".
    if (argument.empty()) return UsageError(command, "the module name is empty");
    given = argument;
  }

  std::string path;
  if (given.empty()) {
    std::vector<std::string> searched;
    // `searched` receives the folders that were looked in, and they are listed in the error when
    // nothing is found.
    path = FindModuleBesideCommand(&searched);
    if (path.empty()) {
      std::string folders;
      for (const std::string& folder : searched) folders += " " + folder;
      PrintError("there is no module beside the command (looked in" + folders +
                 "); name one: framewright " + command + " MODULE");
      return 1;
    }
  } else {
    // A file argument names a file: without a '/' the loader would search its library path.
    char resolved[PATH_MAX];
    // realpath fails if the file does not exist and reports errno. Its result is absolute, so it
    // always contains a '/'.
    if (realpath(given.c_str(), resolved) == nullptr) {
      PrintError("cannot find " + given + ": " + std::strerror(errno));
      return 1;
    }
    path = resolved;
  }

  std::string problem;
  const ModuleRuntime* module = LoadModule(path, problem);
  if (module == nullptr) {
    PrintError(problem);
    return 1;
  }
  // Read before the call because it is needed both for the success message and to explain a
  // failure. An empty location is pointed out only when the call has failed.
  const std::string registry = Registry::DefaultPath();
  const HRESULT hr = unregister ? module->unregisterServer() : module->registerServer();
  if (FAILED(hr)) {
    PrintError(FailureMessage(
        {std::string(unregister ? "DllUnregisterServer" : "DllRegisterServer") + " of " + path,
         HResultText(hr), hr}));
    if (registry.empty()) {
      PrintError("there is no registry location: set FRAMEWRIGHT_REGISTRY or HOME");
    }
    return 1;
  }
  const std::string done = std::string(unregister ? "Unregistered " : "Registered ") + path +
                           (unregister ? " from " : " in ") + registry + "\n";
  WriteAll(STDOUT_FILENO, done);
  return 0;
}

}  // namespace fw::command
