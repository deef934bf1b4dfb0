/*
 * Formats the progress line: a 24-character bar, counts, speed, time left and failures. The time
 * left is derived from the mean speed so far.
 */
#include "progress_bar.h"

#include <cmath>
#include <cstdio>

namespace fw::command {
namespace {

constexpr size_t kBarWidth = 24;

std::string Bar(size_t done, size_t total) {
  // 212 of 500 gives 212*24/500 = 10 '=' signs, then '>' and 13 spaces. A total of 0 shows a full
  // bar.
  const size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
  std::string bar = "[";
  bar.append(filled, '=');
  if (filled < kBarWidth) {
    bar += '>';
    bar.append(kBarWidth - filled - 1, ' ');
  }
  return bar + "]";
}

}  // namespace

std::string ClockText(double seconds) {
  // Past 99 hours a figure says nothing more; the cap also keeps the conversion defined.
  const double capped = std::fmin(std::ceil(std::fmax(seconds, 0.0)), 99.0 * 3600 + 59 * 60 + 59);
  const long whole = static_cast<long>(capped);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string ProgressLine(const Progress& progress) {
  const double rate =
      progress.seconds > 0 ? static_cast<double>(progress.done) / progress.seconds : 0.0;
  std::string left = "--:--";
  if (progress.done >= progress.total) {
    left = ClockText(0);
  } else if (progress.done > 0 && rate > 0) {
    left = ClockText(static_cast<double>(progress.total - progress.done) / rate);
  }
  char figures[96];
  std::snprintf(figures, sizeof figures, " %zu/%zu  %.1f files/s  %s left  %zu failed",
                progress.done, progress.total, rate, left.c_str(), progress.failed);
  return Bar(progress.done, progress.total) + figures;
}

}  // namespace fw::command
