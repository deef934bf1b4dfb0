#pragma once

// What `framewright batch` tells while it works. On a terminal a progress bar on standard error,
// redrawn by a thread of its own at most ten times a second (a redraw per file would cost more
// than small files do, and nobody reads faster); failures are printed above the bar as they
// happen. Elsewhere one line per failure, nothing else, so that a log holds only what matters.
// Safe to call from every worker at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace fw::command {

class BatchReport {
 public:
  enum class Mode { Bar, Lines };

  BatchReport(Mode mode, size_t total);
  ~BatchReport();
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;

  // One file finished; `failure` is the line to print for it, empty when it succeeded.
  void FileDone(const std::string& failure);

  // Writes `text` (whole lines) to `fd` without tearing the bar.
  void Print(int fd, const std::string& text);

  // Draws the bar a last time (done/total) and ends its line; nothing more is drawn after.
  void Finish();

  double seconds() const;

 private:
  void Tick();
  void DrawLocked();
  void ClearLocked();

  const Mode m_mode;
  const size_t m_total;
  const std::chrono::steady_clock::time_point m_start;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  size_t m_done = 0;
  size_t m_failed = 0;
  bool m_drawn = false;     // the bar's line is on the screen
  bool m_finished = false;  // the ticker is to stop
  std::thread m_ticker;
};

}  // namespace fw::command
