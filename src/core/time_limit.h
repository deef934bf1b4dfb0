#pragma once

#include <chrono>
#include <optional>

// The deadline of the call that runs on this thread, and the progress points that honour it.
//
// A host gives an object a time budget; the object opens a TimeLimitScope around each load, edit
// and save, and the long loops of the imaging code (decoder reads, resampler and operation rows,
// encoder rows, metafile tiles, video passes) call CheckTimeLimit at their progress points. The
// deadline lives on the thread rather than being handed down, because the loops that need it sit
// several layers below the object and run for callers that set no limit at all: for them a check
// costs one thread-local read.
namespace fw {

using Deadline = std::chrono::steady_clock::time_point;

// The text of a call stopped by its time limit, as the caller reads it.
inline constexpr const char kTimeLimitText[] = "The operation took longer than its time limit.";

namespace detail {
struct TimeLimitState {
  bool active = false;   // a deadline is set for the running call
  bool expired = false;  // a progress point found it passed
  Deadline deadline{};
};
extern constinit thread_local TimeLimitState t_timeLimit;
void CheckDeadline();
bool DeadlineReached();
}  // namespace detail

// Sets the deadline for the calls made while it lives (none: no limit) and restores the
// previous one when it ends.
class TimeLimitScope {
 public:
  explicit TimeLimitScope(std::optional<Deadline> deadline);
  ~TimeLimitScope();
  TimeLimitScope(const TimeLimitScope&) = delete;
  TimeLimitScope& operator=(const TimeLimitScope&) = delete;

  // Whether a progress point stopped the work. It stays true, so that a layer that catches the
  // failure and carries on cannot turn an expired call into a success.
  bool Expired() const { return detail::t_timeLimit.expired; }

 private:
  detail::TimeLimitState m_previous;
};

// A progress point: fails with code 12 and kTimeLimitText once the deadline has passed (and at
// every later point of the same call). Without a deadline it only reads a flag.
inline void CheckTimeLimit() {
  if (detail::t_timeLimit.active) detail::CheckDeadline();
}

// The same progress point for loops that must not throw (they hold C objects without owners):
// true once the deadline has passed, and the loop's owner then calls CheckTimeLimit after its
// clean-up, which fails.
inline bool TimeLimitReached() {
  return detail::t_timeLimit.active && detail::DeadlineReached();
}

}  // namespace fw
