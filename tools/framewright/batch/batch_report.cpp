/*
 * Batch workers share one reporter whose mutex guards the counts and the flag that says the bar's
 * line is on screen. In Bar mode a ticker thread redraws that line until Finish sets m_finished
 * and wakes it. FileDone and Print erase the line before writing, so the next tick draws the bar
 * again below their text.
 */
#include "batch_report.h"

#include <unistd.h>

#include "output.h"
#include "progress_bar.h"

namespace fw::command {
namespace {

// Back to the start of the line and clear it, so a shorter line leaves nothing behind.
constexpr std::string_view kClearLine = "\r\x1b[K";
constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

BatchReport::BatchReport(Mode mode, size_t total)
    : m_mode(mode), m_total(total), m_start(std::chrono::steady_clock::now()) {
  // The thread starts in the body, after every member is initialized, because Tick locks m_mutex
  // and reads the counts at once.
  if (m_mode == Mode::Bar) m_ticker = std::thread([this] { Tick(); });
}

BatchReport::~BatchReport() {
  // Joins the ticker before the members it uses go away; destroying a joinable std::thread would
  // call std::terminate.
  Finish();
}

void BatchReport::FileDone(const std::string& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_done;
  if (failure.empty()) return;
  ++m_failed;
  ClearLocked();
  WriteAll(STDERR_FILENO, failure + "\n");
}

void BatchReport::Print(int fd, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ClearLocked();
  WriteAll(fd, text);
}

void BatchReport::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
  }
  // m_finished was set under the lock, so the wait's predicate sees it even if the ticker was not
  // waiting yet.
  m_wake.notify_all();
  // Lines mode has no ticker and never draws.
  if (!m_ticker.joinable()) return;
  m_ticker.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  DrawLocked();
  // The newline leaves the final bar on screen, and clearing m_drawn keeps a later Print from
  // erasing it.
  WriteAll(STDERR_FILENO, "\n");
  m_drawn = false;
}

double BatchReport::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void BatchReport::Tick() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_finished) {
    DrawLocked();
    m_wake.wait_for(lock, kRedrawEvery, [this] { return m_finished; });
  }
}

void BatchReport::DrawLocked() {
  Progress progress;
  progress.done = m_done;
  progress.total = m_total;
  progress.failed = m_failed;
  progress.seconds = seconds();
  WriteAll(STDERR_FILENO, std::string(kClearLine) + ProgressLine(progress));
  m_drawn = true;
}

void BatchReport::ClearLocked() {
  if (!m_drawn) return;
  WriteAll(STDERR_FILENO, kClearLine);
  m_drawn = false;
}

}  // namespace fw::command
