#pragma once

// The command line of `framewright batch`:
//
//   framewright batch [OPTION...] [STATEMENT...] -- FILE...
//   framewright batch [OPTION...] [STATEMENT...] --from-stdin [-0]
//
// Options and statements may be mixed before "--" (a statement begins with a letter); every
// argument after it is a file, whatever it looks like.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web_defaults.h"

namespace fw::command {

struct ThumbnailBox {
  int32_t width = 0;
  int32_t height = 0;
};

struct BatchOptions {
  std::string object;  // the ProgID; empty for the default
  std::vector<std::string> statements;
  std::vector<std::string> files;  // the arguments after "--"
  bool fromStdin = false;
  bool nulSeparated = false;       // -0: the names on standard input end with NUL, not a line break
  std::optional<std::string> out;  // the output pattern; none: nothing is written
  std::optional<ThumbnailBox> thumbnail;
  int jobs = 0;  // 0: one per processor
  bool skipExisting = false;
  bool failFast = false;
  bool quiet = false;
  bool recursive = false;
  int quality = kDefaultWebQuality;  // every object's Quality before the statements
};

inline constexpr int kMaxJobs = 256;

// Fills `options` from the arguments; -1 when the batch is to run, otherwise the exit status
// (help shown, or a usage error reported).
int ParseBatchOptions(const std::vector<std::string>& arguments, BatchOptions& options);

// "WxH", each side a whole number from 1 to 16384.
std::optional<ThumbnailBox> ParseThumbnailBox(const std::string& text);

}  // namespace fw::command
