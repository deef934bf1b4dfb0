// framewright batch: the same statements on many files, on a pool of workers.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "batch_command.h"
#include "batch_inputs.h"
#include "batch_options.h"
#include "batch_report.h"
#include "core/ascii_case.h"
#include "core/utf.h"
#include "dispatch_client.h"
#include "object_creation.h"
#include "output.h"
#include "output_pattern.h"
#include "statement.h"
#include "usage.h"
#include "web_defaults.h"

namespace fw::command {
namespace {

// The command loads and saves each file itself; the page members need a page, which a batch
// does not host.
bool IsRefused(std::string_view name) {
  return EqualsIgnoringAsciiCase(name, "LoadFromFile") ||
         EqualsIgnoringAsciiCase(name, "LoadThumbnail") ||
         EqualsIgnoringAsciiCase(name.substr(0, 4), "Save") ||
         EqualsIgnoringAsciiCase(name, "OnStartPage") || EqualsIgnoringAsciiCase(name, "OnEndPage");
}

// Every statement is checked before the first file is touched: a typo would otherwise fail
// every file of the batch in the same way.
int ParseStatements(const std::vector<std::string>& texts, std::vector<Statement>& statements) {
  for (size_t i = 0; i < texts.size(); ++i) {
    Statement statement;
    std::string error;
    switch (ParseStatement(texts[i], statement, error)) {
      case ParseOutcome::Empty:
        continue;
      case ParseOutcome::Error:
        return UsageError("batch",
                          "statement " + std::to_string(i + 1) + " (" + texts[i] + "): " + error);
      case ParseOutcome::Statement:
        break;
    }
    if (IsRefused(statement.name)) {
      return UsageError("batch", statement.name +
                                     " cannot be used in a batch: it loads and saves each file "
                                     "itself (see --out and --thumbnail)");
    }
    statement.origin = "statement " + std::to_string(i + 1);
    statement.text = texts[i];
    statements.push_back(std::move(statement));
  }
  return -1;
}

// Names the object does not know are found on one object made for the purpose.
int CheckMembers(const ObjectFactory& factory, const std::string& progId,
                 const std::vector<Statement>& statements) {
  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = factory.Create(created, detail); FAILED(hr)) {
    return CreationFailed(progId, hr, detail);
  }
  const DispatchClient client(created.object.get(), *created.module);
  for (const Statement& statement : statements) {
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(client.IdOf(statement.name, id))) {
      return UsageError("batch", statement.origin + " (" + statement.text + "): " + progId +
                                     " has no member " + statement.name);
    }
  }
  return -1;
}

// The output of every input, refused as a whole before anything is written when one of them
// cannot be saved or two inputs would be written to the same file (the second would silently
// replace the first).
int PlanOutputs(const std::string& pattern, const std::vector<BatchInput>& inputs,
                std::vector<std::string>& outputs) {
  std::map<std::string, size_t> taken;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].problem.empty()) continue;
    outputs[i] = ExpandOutputPattern(pattern, inputs[i].path);
    if (!SaveFormatOf(outputs[i])) {
      return UsageError("batch", "the output " + outputs[i] + " does not end in " +
                                     kSaveExtensionsText + ", which choose how it is saved");
    }
    const std::string same = std::filesystem::path(outputs[i]).lexically_normal().string();
    const auto [at, added] = taken.emplace(same, i);
    if (!added) {
      return UsageError("batch", inputs[at->second].path + " and " + inputs[i].path +
                                     " would both be written to " + outputs[i] +
                                     " (use {dir}, {name} or {ext} in --out)");
    }
  }
  return -1;
}

struct FileResult {
  enum class Kind { NotStarted, Done, Skipped, Failed };
  Kind kind = Kind::NotStarted;
  std::string message;  // why it failed
  std::string printed;  // the values the statements read, one "FILE: Name = value" a line
};

// What every worker shares, none of it changed while they run.
struct Job {
  const ObjectFactory& factory;
  const std::string& progId;
  const std::vector<Statement>& statements;
  const BatchOptions& options;
  const std::vector<Statement>& webDefaults;  // run on every object before the statements
};

Statement LoadStatement(const std::u16string& file, const std::optional<ThumbnailBox>& box) {
  if (!box) return CallStatement("LoadFromFile", {TextValue(file)});
  return CallStatement("LoadThumbnail",
                       {TextValue(file), IntegerValue(box->width), IntegerValue(box->height)});
}

// Only an output whose time is later than its source's is up to date; the same time (a
// coarse-grained file system) is not, as making the output again is never wrong.
bool OutputIsNewer(const std::string& output, const std::string& source) {
  struct stat out {};
  struct stat in {};
  if (stat(output.c_str(), &out) != 0 || stat(source.c_str(), &in) != 0) return false;
  if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec > in.st_mtim.tv_nsec;
}

bool MakeFolderFor(const std::string& output, std::string& problem) {
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Another worker may have made it in the meantime, which is just as good.
  if (!error || std::filesystem::is_directory(folder)) return true;
  problem = "cannot create the folder " + folder.string() + ": " + error.message();
  return false;
}

// A failure is one line of the report, whatever line breaks the object's description (or a
// file's name, from a NUL-separated list) holds: a control character becomes one blank, and the
// blanks right after it go.
std::string OneLine(std::string_view text) {
  std::string line;
  bool afterControl = false;
  for (const char c : text) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (control || (afterControl && c == ' ')) {
      if (!afterControl) line += ' ';
      afterControl = true;
      continue;
    }
    afterControl = false;
    line += c;
  }
  return line;
}

FileResult Failed(std::string message) {
  return {FileResult::Kind::Failed, OneLine(message), {}};
}

// Load, statements, save, on an object of its own made and released here.
FileResult ProcessFile(const Job& job, const BatchInput& input, const std::string& output) {
  if (!input.problem.empty()) return Failed(input.problem);
  if (job.options.skipExisting && OutputIsNewer(output, input.path)) {
    return {FileResult::Kind::Skipped, {}, {}};
  }
  const std::optional<std::u16string> wideInput = Utf16FromUtf8Strict(input.path);
  if (!wideInput) return Failed("the name is not valid UTF-8");
  const std::optional<std::u16string> wideOutput = Utf16FromUtf8Strict(output);
  if (!wideOutput) return Failed("the output's name " + output + " is not valid UTF-8");

  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = job.factory.Create(created, detail); FAILED(hr)) {
    return Failed(FailureMessage({job.progId, "cannot be created. " + detail, hr}));
  }
  DispatchClient client(created.object.get(), *created.module);
  FileResult result;
  std::string printed;
  Failure failure;
  for (const Statement& statement : job.webDefaults) {
    if (!client.Execute(statement, printed, failure)) return Failed(FailureMessage(failure));
  }
  if (!client.Execute(LoadStatement(*wideInput, job.options.thumbnail), printed, failure)) {
    return Failed(FailureMessage(failure));
  }
  for (const Statement& statement : job.statements) {
    printed.clear();
    const bool ran = client.Execute(statement, printed, failure);
    if (!printed.empty()) result.printed += OneLine(input.path) + ": " + printed + "\n";
    if (!ran) {
      FileResult failed = Failed(FailureMessage(failure));
      failed.printed = std::move(result.printed);
      return failed;
    }
  }
  if (!output.empty()) {
    std::string problem;
    if (!MakeFolderFor(output, problem)) return Failed(problem);
    const char* save = SaveMemberOf(SaveFormatOf(output).value_or(SaveFormat::Jpeg));
    if (!client.Execute(CallStatement(save, {TextValue(*wideOutput)}), printed, failure)) {
      return Failed(FailureMessage(failure));
    }
  }
  result.kind = FileResult::Kind::Done;
  return result;
}

// Nothing may escape a worker thread; what the object cannot do is reported by the object, so
// only a shortage of memory in our own code ends up here.
FileResult ProcessFileSafely(const Job& job, const BatchInput& input, const std::string& output) {
  try {
    return ProcessFile(job, input, output);
  } catch (const std::exception& error) {
    return Failed(std::string("cannot be worked on: ") + error.what());
  }
}

// The processors this process may run on.
int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// A fixed pool of workers takes the files in order from one counter; each result is kept in
// its file's place, so the summary lists the files as they were given whatever finished first.
std::vector<FileResult> RunAll(const Job& job, const std::vector<BatchInput>& inputs,
                               const std::vector<std::string>& outputs, BatchReport& report) {
  std::vector<FileResult> results(inputs.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  const auto work = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1);
      if (i >= inputs.size()) break;
      FileResult& result = results[i];
      result = ProcessFileSafely(job, inputs[i], outputs[i]);
      if (!result.printed.empty()) report.Print(STDOUT_FILENO, result.printed);
      const bool failed = result.kind == FileResult::Kind::Failed;
      report.FileDone(failed
                          ? OneLine("framewright batch: " + inputs[i].path + ": " + result.message)
                          : std::string());
      if (failed && job.options.failFast) stop = true;
    }
  };
  const int jobs = job.options.jobs > 0 ? job.options.jobs : AvailableCores();
  const size_t count = std::min(static_cast<size_t>(jobs), inputs.size());
  std::vector<std::thread> workers;
  for (size_t i = 0; i < count; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers than asked for still finish the batch
    }
  }
  if (workers.empty()) work();
  for (std::thread& worker : workers) worker.join();
  return results;
}

std::string Summary(const std::vector<BatchInput>& inputs, const std::vector<FileResult>& results,
                    double seconds) {
  size_t counts[4] = {0, 0, 0, 0};
  for (const FileResult& result : results) ++counts[static_cast<int>(result.kind)];
  const size_t finished = counts[1] + counts[2] + counts[3];
  char timing[64];
  std::snprintf(timing, sizeof timing, " (%.1f s, %.1f files/s)\n", seconds,
                seconds > 0 ? static_cast<double>(finished) / seconds : 0.0);
  std::string text = "framewright batch: " + std::to_string(inputs.size()) +
                     " files: " + std::to_string(counts[1]) + " done, " +
                     std::to_string(counts[3]) + " failed, " + std::to_string(counts[2]) +
                     " skipped, " + std::to_string(counts[0]) + " not started" + timing;
  if (counts[3] == 0) return text;
  text += "Failed files:\n";
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i].kind == FileResult::Kind::Failed) {
      text += OneLine("  " + inputs[i].path + ": " + results[i].message) + "\n";
    }
  }
  return text;
}

}  // namespace

int BatchCommand(const std::vector<std::string>& arguments, const std::string& object) {
  BatchOptions options;
  options.object = object;
  if (const int status = ParseBatchOptions(arguments, options); status >= 0) return status;
  const std::string progId = options.object.empty() ? kDefaultProgId : options.object;
  std::vector<Statement> statements;
  if (const int status = ParseStatements(options.statements, statements); status >= 0) {
    return status;
  }
  std::vector<std::string> names = options.files;
  if (options.fromStdin) {
    std::string list;
    if (const int error = ReadAll("-", list); error != 0) {
      PrintError(std::string("batch: cannot read standard input: ") + std::strerror(error));
      return 1;
    }
    names = SplitNameList(list, options.nulSeparated);
  }
  const std::vector<BatchInput> inputs = ExpandInputs(names, options.recursive);
  std::vector<std::string> outputs(inputs.size());
  if (options.out) {
    if (const int status = PlanOutputs(*options.out, inputs, outputs); status >= 0) return status;
  }
  ObjectFactory factory;
  std::string detail;
  if (const HRESULT hr = CreateFactory(progId, factory, detail); FAILED(hr)) {
    return CreationFailed(progId, hr, detail);
  }
  if (const int status = CheckMembers(factory, progId, statements); status >= 0) return status;

  const bool bar = !options.quiet && isatty(STDERR_FILENO) == 1;
  BatchReport report(bar ? BatchReport::Mode::Bar : BatchReport::Mode::Lines, inputs.size());
  const std::vector<Statement> webDefaults = WebDefaultStatements(options.quality);
  const Job job{factory, progId, statements, options, webDefaults};
  const std::vector<FileResult> results = RunAll(job, inputs, outputs, report);
  report.Finish();
  if (!options.quiet) WriteAll(STDERR_FILENO, Summary(inputs, results, report.seconds()));
  for (const FileResult& result : results) {
    if (result.kind == FileResult::Kind::Failed || result.kind == FileResult::Kind::NotStarted) {
      return 1;
    }
  }
  return 0;
}

}  // namespace fw::command
