/*
 * Per-thread deadline state behind the progress points: a scope installs a deadline and restores
 * the previous state when it ends, and a check that finds the deadline passed sets a sticky
 * expired flag and fails with code 12.
 */
#include "core/time_limit.h"

#include "core/error_codes.h"
#include "core/report.h"

namespace fw {
namespace detail {

constinit thread_local TimeLimitState t_timeLimit;

bool DeadlineReached() {
  TimeLimitState& state = t_timeLimit;
  // Once expired is set, the clock is no longer read, so every later check fails at once.
  if (!state.expired && std::chrono::steady_clock::now() >= state.deadline) state.expired = true;
  return state.expired;
}

void CheckDeadline() {
  if (!DeadlineReached()) return;
  // Code 12 carries its text unchanged through the decoder framework's failure translation.
  ReportFailure(ERR_DETAILED, kTimeLimitText);
}

}  // namespace detail

TimeLimitScope::TimeLimitScope(std::optional<Deadline> deadline) : m_previous(detail::t_timeLimit) {
  // A scope without a deadline stores an inactive state, so calls under it run unlimited even when
  // an outer scope had a limit.
  detail::t_timeLimit = {deadline.has_value(), false, deadline.value_or(Deadline{})};
}

TimeLimitScope::~TimeLimitScope() {
  detail::t_timeLimit = m_previous;
}

}  // namespace fw
