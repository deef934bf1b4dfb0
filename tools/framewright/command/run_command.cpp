// framewright run: statements on one object, hosted as a page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "dispatch_client.h"
#include "object_creation.h"
#include "output.h"
#include "page_host.h"
#include "statement.h"
#include "usage.h"

namespace fw::command {
namespace {

struct RunOptions {
  std::string object;
  std::vector<std::string> files;
  std::string output;  // empty: standard output
  std::vector<std::string> statements;
};

struct Source {
  std::string origin;
  std::string text;
};

// Parses the arguments; returns -1 to go on, or the exit status to stop with.
int ParseOptions(const std::vector<std::string>& arguments, RunOptions& options) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A statement begins with a letter, so options and statements may be mixed freely.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      options.statements.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      return ShowHelp("run");
    } else if (argument.rfind("--object=", 0) == 0) {
      options.object = argument.substr(9);
      if (options.object.empty()) return UsageError("run", "--object needs a ProgID");
    } else if (argument == "--object" || argument == "-f" || argument == "-o") {
      if (i + 1 >= arguments.size()) return UsageError("run", argument + " needs a value");
      const std::string& value = arguments[++i];
      if (value.empty()) return UsageError("run", argument + " needs a value");
      if (argument == "--object") {
        options.object = value;
      } else if (argument == "-f") {
        options.files.push_back(value);
      } else if (!options.output.empty()) {
        return UsageError("run", "-o is given twice");
      } else {
        options.output = value;
      }
    } else {
      return UsageError("run", "unknown option '" + argument + "'");
    }
  }
  if (options.statements.empty() && options.files.empty()) {
    return UsageError("run", "no statements given");
  }
  return -1;
}

// Collects the statements of the arguments and files; false after reporting a file that
// cannot be read.
bool CollectSources(const RunOptions& options, std::vector<Source>& sources) {
  for (size_t i = 0; i < options.statements.size(); ++i) {
    sources.push_back({"statement " + std::to_string(i + 1), options.statements[i]});
  }
  for (const std::string& file : options.files) {
    std::string contents;
    if (const int error = ReadAll(file, contents); error != 0) {
      PrintError("cannot read " + file + ": " + std::strerror(error));
      return false;
    }
    const std::string name = file == "-" ? std::string("standard input") : file;
    const std::vector<std::string_view> lines = SplitLines(contents);
    for (size_t i = 0; i < lines.size(); ++i) {
      sources.push_back({name + ":" + std::to_string(i + 1), std::string(lines[i])});
    }
  }
  return true;
}

// Parses every statement before any runs, so that a typo further down never leaves the work
// half done; reports every malformed one.
bool ParseAll(const std::vector<Source>& sources, std::vector<Statement>& statements) {
  bool good = true;
  for (const Source& source : sources) {
    Statement statement;
    std::string error;
    switch (ParseStatement(source.text, statement, error)) {
      case ParseOutcome::Statement:
        statement.origin = source.origin;
        statement.text = source.text;
        statements.push_back(std::move(statement));
        break;
      case ParseOutcome::Empty:
        break;
      case ParseOutcome::Error:
        PrintError(source.origin + " (" + source.text + "): " + error);
        good = false;
        break;
    }
  }
  return good;
}

// Whether `target` can be written, before any statement runs: a folder that does not exist or a
// directory in the file's place fails at once, as opening the file did. 0 or an errno.
int CheckWritable(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? EISDIR : 0;
  const std::string folder = ParentFolder(target);
  if (stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Runs the statements on the object inside a page; the exit status.
int RunStatements(CreatedObject& created, const std::vector<Statement>& statements,
                  ResponseOutput& output) {
  DispatchClient client(created.object.get(), *created.module);
  PageHost page;
  Failure failure;
  if (!page.Start(client, output, failure)) {
    PrintError(FailureMessage(failure));
    return 1;
  }
  int status = 0;
  for (const Statement& statement : statements) {
    std::string printed;
    if (!client.Execute(statement, printed, failure)) {
      PrintError(FailureMessage(failure));
      status = 1;
    } else if (!printed.empty()) {
      printed += '\n';
      if (const int error = WriteAll(STDOUT_FILENO, printed); error != 0) {
        PrintError(std::string("cannot write to standard output: ") + std::strerror(error));
        status = 1;
      }
    }
    if (output.error() != 0 && status == 0) {
      PrintError("cannot write the response to " + output.name() + ": " +
                 std::strerror(output.error()));
      status = 1;
    }
    if (status != 0) break;
  }
  // The page ends whatever happened, as a web server ends it after a failing script.
  if (!page.End(client, failure) && status == 0) {
    PrintError(FailureMessage(failure));
    status = 1;
  }
  return status;
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments, const std::string& object) {
  RunOptions options;
  options.object = object;
  if (const int status = ParseOptions(arguments, options); status >= 0) return status;
  if (options.object.empty()) options.object = kDefaultProgId;

  std::vector<Source> sources;
  if (!CollectSources(options, sources)) return 1;
  std::vector<Statement> statements;
  if (!ParseAll(sources, statements)) return 1;

  // -o FILE collects the response and replaces FILE with it only once every statement has run:
  // a failing run leaves an existing file as it was. A device or pipe is written as it comes.
  int fd = STDOUT_FILENO;
  std::string outputName = "standard output";
  std::string collected;
  std::string target;
  bool replace = false;
  if (!options.output.empty()) {
    outputName = options.output;
    target = WriteTarget(options.output);
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
      fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) {
        PrintError("cannot open " + options.output + ": " + std::strerror(errno));
        return 1;
      }
    } else if (const int error = CheckWritable(target); error != 0) {
      PrintError("cannot open " + options.output + ": " + std::strerror(error));
      return 1;
    } else {
      replace = true;
    }
  }
  // Declared before the object: the object's Response writes here until it is released.
  ResponseOutput output =
      replace ? ResponseOutput(collected, outputName) : ResponseOutput(fd, outputName);
  int status = 0;
  {
    CreatedObject created;
    std::string detail;
    if (const HRESULT hr = CreateObject(options.object, created, detail); FAILED(hr)) {
      status = CreationFailed(options.object, hr, detail);
    } else {
      status = RunStatements(created, statements, output);
    }
  }
  if (replace && status == 0) {
    mode_t mode = 0;
    int error = ReplacementMode(target, mode);
    if (error == 0) error = ReplaceFile(target, collected, mode);
    if (error != 0) {
      PrintError("cannot write " + options.output + ": " + std::strerror(error));
      status = 1;
    }
  }
  if (!replace && fd != STDOUT_FILENO && close(fd) != 0 && status == 0) {
    PrintError("cannot write " + options.output + ": " + std::strerror(errno));
    status = 1;
  }
  return status;
}

}  // namespace fw::command
