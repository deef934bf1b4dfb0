/*
 * Fills BatchOptions from the arguments after "batch" in a single pass. Once "--" is seen, every
 * argument is a file. Before it, an argument that is "-" alone or does not start with '-' is a
 * statement. Any other argument is an option: those that take a value go to SetValue, and the rest
 * go to SetFlag. Each helper returns -1 to continue, or an exit status that stops the parse at the
 * first error. CheckTogether runs only after every argument has been read, because its rules span
 * several options.
 */
#include "batch_options.h"

#include "number_text.h"
#include "output_pattern.h"
#include "usage.h"

namespace fw::command {
namespace {

constexpr int32_t kMaxThumbnailSide = 16384;

int BatchUsageError(const std::string& message) {
  return UsageError("batch", message);
}

// The options that take a value, written "--out P" or "--out=P".
bool TakesValue(const std::string& name) {
  return name == "--out" || name == "--jobs" || name == "--thumbnail" || name == "--object" ||
         name == "--quality";
}

// --out, --thumbnail and --jobs refuse a second use by finding their field already set (jobs
// leaves 0 once given, as its range starts at 1). --quality and --object may be repeated, and the
// last one wins.
int SetValue(const std::string& name, const std::string& value, BatchOptions& options) {
  if (name == "--out") {
    if (options.out) return BatchUsageError("--out is given twice");
    std::string problem;
    if (!CheckOutputPattern(value, problem)) return BatchUsageError(problem);
    options.out = value;
  } else if (name == "--jobs") {
    if (options.jobs != 0) return BatchUsageError("--jobs is given twice");
    const std::optional<int32_t> jobs = ParseWholeNumber(value, 1, kMaxJobs);
    if (!jobs) {
      return BatchUsageError("--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs));
    }
    options.jobs = *jobs;
  } else if (name == "--thumbnail") {
    if (options.thumbnail) return BatchUsageError("--thumbnail is given twice");
    options.thumbnail = ParseThumbnailBox(value);
    if (!options.thumbnail) {
      return BatchUsageError("--thumbnail takes WIDTHxHEIGHT, two whole numbers from 1 to " +
                             std::to_string(kMaxThumbnailSide) + ", as in 320x240");
    }
  } else if (name == "--quality") {
    const std::optional<int32_t> quality = ParseWholeNumber(value, 1, 100);
    if (!quality) return BatchUsageError("--quality takes a whole number from 1 to 100");
    options.quality = *quality;
  } else if (value.empty()) {
    return BatchUsageError("--object needs a ProgID");
  } else {
    options.object = value;
  }
  return -1;
}

int SetFlag(const std::string& argument, BatchOptions& options) {
  // "-q" and "-r" share fields with their long forms; giving a flag twice simply leaves it true.
  bool* flag = argument == "--from-stdin"      ? &options.fromStdin
               : argument == "-0"              ? &options.nulSeparated
               : argument == "--skip-existing" ? &options.skipExisting
               : argument == "--fail-fast"     ? &options.failFast
               : argument == "--quiet"         ? &options.quiet
               : argument == "-q"              ? &options.quiet
               : argument == "--recursive"     ? &options.recursive
               : argument == "-r"              ? &options.recursive
                                               : nullptr;
  // An unknown name with "=", such as "--quiet=1", also lands here, because the whole argument is
  // passed in.
  if (flag == nullptr) return BatchUsageError("unknown option '" + argument + "'");
  *flag = true;
  return -1;
}

// The combinations that cannot work, found before anything is read.
int CheckTogether(const BatchOptions& options, bool sawEnd) {
  if (options.nulSeparated && !options.fromStdin) {
    return BatchUsageError("-0 applies only with --from-stdin");
  }
  if (options.fromStdin && !options.files.empty()) {
    return BatchUsageError("files are given both after -- and with --from-stdin");
  }
  if (!options.fromStdin && options.files.empty()) {
    return BatchUsageError(sawEnd ? "no files given after --"
                                  : "no files given (name them after --, or use --from-stdin)");
  }
  if (options.skipExisting && !options.out) {
    return BatchUsageError("--skip-existing needs --out");
  }
  return -1;
}

}  // namespace

std::optional<ThumbnailBox> ParseThumbnailBox(const std::string& text) {
  // Only the first 'x' splits the text. For "320x240", each side must parse as a whole number from
  // 1 to 16384.
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto width = ParseWholeNumber(std::string_view(text).substr(0, x), 1, kMaxThumbnailSide);
  const auto height = ParseWholeNumber(std::string_view(text).substr(x + 1), 1, kMaxThumbnailSide);
  if (!width || !height) return std::nullopt;
  return ThumbnailBox{*width, *height};
}

int ParseBatchOptions(const std::vector<std::string>& arguments, BatchOptions& options) {
  bool sawEnd = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (sawEnd) {
      options.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      sawEnd = true;
      continue;
    }
    // A lone "-" is too short to be an option, so it is taken as a statement.
    if (argument.size() < 2 || argument[0] != '-') {
      options.statements.push_back(argument);
      continue;
    }
    // Help returns at once, so the arguments after it are never read.
    if (argument == "-h" || argument == "--help") return ShowHelp("batch");
    int status = -1;
    const size_t equals = argument.find('=');
    // Only the first '=' splits the argument, so "--out=a=b" gives the pattern "a=b".
    if (equals != std::string::npos && TakesValue(argument.substr(0, equals))) {
      status = SetValue(argument.substr(0, equals), argument.substr(equals + 1), options);
    } else if (TakesValue(argument)) {
      if (i + 1 >= arguments.size()) return BatchUsageError(argument + " needs a value");
      // The next argument is taken as the value whatever it looks like: "--out -- x" makes "--"
      // the pattern and "x" a statement.
      status = SetValue(argument, arguments[++i], options);
    } else {
      status = SetFlag(argument, options);
    }
    if (status >= 0) return status;
  }
  return CheckTogether(options, sawEnd);
}

}  // namespace fw::command
