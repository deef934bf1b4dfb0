// framewright sign: the targets that a server started with a signing key accepts.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "output.h"
#include "sign_command.h"
#include "url_signature.h"
#include "usage.h"

namespace fw::command {
namespace {

constexpr const char* kKeyFileVariable = "FRAMEWRIGHT_SIGNING_KEY_FILE";

struct SignOptions {
  std::string keyFile;
  std::vector<std::string> targets;
};

// Why `target` cannot be signed as written, or empty. The signature covers the bytes a client
// sends, and a client sends spaces, '#' and non-ASCII characters %-encoded, so a target written
// with them in the clear would sign a request that never arrives.
std::string TargetProblem(const std::string& target) {
  if (target.empty() || target[0] != '/') return "a target starts with '/', not '" + target + "'";
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '#') {
      return "write the target '" + target +
             "' as it is sent: spaces, '#' and non-ASCII characters %-encoded";
    }
  }
  return {};
}

// Nothing when the options are read, else the exit status of the help or the usage error.
std::optional<int> ParseOptions(const std::vector<std::string>& arguments, SignOptions& options) {
  bool keyFileGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") return ShowHelp("sign");
    std::string value;
    if (argument == "--key-file") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return UsageError("sign", "--key-file needs a value");
      }
      value = arguments[++i];
    } else if (argument.starts_with("--key-file=")) {
      value = argument.substr(11);
      if (value.empty()) return UsageError("sign", "--key-file needs a value");
    } else if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("sign", "unknown option '" + argument + "'");
    } else {
      options.targets.push_back(argument);
      continue;
    }
    if (keyFileGiven) return UsageError("sign", "--key-file is given twice");
    keyFileGiven = true;
    options.keyFile = value;
  }
  return std::nullopt;
}

}  // namespace

int SignCommand(const std::vector<std::string>& arguments) {
  SignOptions options;
  if (const std::optional<int> status = ParseOptions(arguments, options)) return *status;
  if (options.keyFile.empty()) {
    const char* fromEnvironment = std::getenv(kKeyFileVariable);
    if (fromEnvironment != nullptr) options.keyFile = fromEnvironment;
  }
  if (options.keyFile.empty()) {
    return UsageError(
        "sign", std::string("no key file given (--key-file FILE or ") + kKeyFileVariable + ")");
  }
  if (options.targets.empty()) return UsageError("sign", "no targets given");
  for (const std::string& target : options.targets) {
    if (const std::string problem = TargetProblem(target); !problem.empty()) {
      return UsageError("sign", problem);
    }
  }

  std::string key;
  std::string problem;
  if (!ReadSigningKey(options.keyFile, key, problem)) {
    PrintError("sign: " + problem);
    return 1;
  }
  std::string signedTargets;
  for (const std::string& target : options.targets) {
    signedTargets += SignTarget(key, target) + "\n";
  }
  if (const int error = WriteAll(STDOUT_FILENO, signedTargets); error != 0) {
    PrintError(std::string("sign: cannot write the signed targets: ") + std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace fw::command
