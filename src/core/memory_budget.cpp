/*
 * Keeps one budget state per thread. A scope gives it a process-wide number and a limit, saving
 * the outer state and restoring it at the end. The large-block allocator charges and refunds
 * against the state by that number. Every refusal goes through ReportMemoryLimit, which marks the
 * state exceeded before reporting.
 */
#include "core/memory_budget.h"

#include <algorithm>
#include <atomic>

#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/settings.h"

namespace fw {
namespace detail {

constinit thread_local MemoryBudgetState t_memoryBudget;

}  // namespace detail

namespace {

// Scope numbers are unique in the process, so that a block released on another thread, or after
// its scope ended, can never be refunded to a scope that did not charge it.
std::atomic<uint64_t> g_lastScope{0};

}  // namespace

MemoryBudgetScope::MemoryBudgetScope(std::optional<size_t> limit)
    : m_previous(detail::t_memoryBudget) {
  // Reset first, so a scope without a limit leaves scope 0 and counts nothing, even inside a
  // limited outer scope.
  detail::t_memoryBudget = {};
  if (limit) {
    // Adding one keeps 0 free for "no scope": the first scope is number 1.
    detail::t_memoryBudget.scope = g_lastScope.fetch_add(1, std::memory_order_relaxed) + 1;
    detail::t_memoryBudget.limit = *limit;
  }
}

MemoryBudgetScope::~MemoryBudgetScope() {
  detail::t_memoryBudget = m_previous;
}

size_t MemoryBudgetOfSettings() {
  return static_cast<size_t>(GetSettings().maxMemory);
}

std::optional<size_t> MemoryBudgetLeft() noexcept {
  const detail::MemoryBudgetState& state = detail::t_memoryBudget;
  if (state.scope == 0) return std::nullopt;
  return state.limit > state.used ? state.limit - state.used : 0;
}

void NoteMemoryLimitReached() noexcept {
  detail::MemoryBudgetState& state = detail::t_memoryBudget;
  if (state.scope != 0) state.exceeded = true;
}

std::string MemoryLimitText() {
  const detail::MemoryBudgetState& state = detail::t_memoryBudget;
  const uint64_t limit =
      state.scope != 0 ? state.limit : static_cast<uint64_t>(GetSettings().maxMemory);
  return std::string(kImageTooLargeText) + " The picture needs more memory than the limit of " +
         std::to_string(limit) + " bytes (" + kMemoryLimitSetting + ").";
}

void ReportMemoryLimit() {
  NoteMemoryLimitReached();
  ReportFailure(ERR_IMAGE_TOO_LARGE, MemoryLimitText().c_str());
}

void RequireMemory(uint64_t bytes) {
  const std::optional<size_t> left = MemoryBudgetLeft();
  if (left && bytes > *left) ReportMemoryLimit();
}

std::optional<uint64_t> ChargeMemoryBudget(size_t bytes) noexcept {
  detail::MemoryBudgetState& state = detail::t_memoryBudget;
  if (state.scope == 0) return 0;
  // Written as limit minus used (clamped), so that used + bytes cannot overflow. For example, with
  // limit 100 and used 90, a charge of 30 is refused and one of 10 is counted.
  if (bytes > state.limit - std::min(state.used, state.limit)) {
    state.exceeded = true;
    return std::nullopt;
  }
  state.used += bytes;
  state.peak = std::max(state.peak, state.used);
  return state.scope;
}

void RefundMemoryBudget(size_t bytes, uint64_t scope) noexcept {
  detail::MemoryBudgetState& state = detail::t_memoryBudget;
  // A block from another scope, or one charged outside any scope, changes nothing, and used never
  // drops below zero.
  if (scope == 0 || scope != state.scope) return;
  state.used -= std::min(bytes, state.used);
}

}  // namespace fw
