#pragma once

// The line of `framewright batch`'s progress bar:
//
//   [=========>              ] 212/500  41.3 files/s  0:07 left  3 failed
//
// The time left assumes the files still to come take as long as the ones done so far.

#include <cstddef>
#include <string>

namespace fw::command {

struct Progress {
  size_t done = 0;  // files finished, failed ones included
  size_t total = 0;
  size_t failed = 0;
  double seconds = 0;  // since the first file was started
};

std::string ProgressLine(const Progress& progress);

// "0:07", "12:34", "1:02:03"; whole seconds, rounded up so that a bar never reads 0:00 while
// work is left.
std::string ClockText(double seconds);

}  // namespace fw::command
