#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The memory budget of the call that runs on this thread.
//
// The pixel limit bounds a picture, but a file of a few kilobytes can still make one load take
// far more memory than its pixels: a progressive JPEG's coefficient buffers, a TIFF read through
// an RGBA raster, a metafile's embedded bitmaps. On a server one such request could take the
// machine down, so every load and edit runs within a budget (FRAMEWRIGHT_MAX_MEMORY).
//
// The object opens a MemoryBudgetScope around each call, beside its time limit. The large-block
// allocator (large_block.h) counts the blocks made while the scope is open, and the libraries'
// own limits (libjpeg, libpng, libtiff, the metafile's cairo surfaces) are set from what is left
// of it. What a call holds at its peak is therefore bounded: a block counts from the moment it is
// obtained, fresh or from the thread's cache, until it is released. Blocks made before the scope
// opened (the picture an edit starts from) are not the call's and never count, and a block the
// call still holds when its scope closes (the loaded picture) stops counting then. Allocations
// below the large-block threshold are not counted: they are small by definition.
//
// Outside any scope nothing is counted and nothing is refused, so code that drives the imaging
// layers directly keeps working as before; tests and fuzz targets open a scope of their own.
namespace fw {

// The setting that holds the budget, as it is named in texts.
inline constexpr const char kMemoryLimitSetting[] = "FRAMEWRIGHT_MAX_MEMORY";

namespace detail {
struct MemoryBudgetState {
  uint64_t scope = 0;  // the open scope's number; 0: no scope, nothing counted
  size_t limit = 0;
  size_t used = 0;  // bytes of the scope's blocks alive now
  size_t peak = 0;  // the most `used` has been
  bool exceeded = false;
};
extern constinit thread_local MemoryBudgetState t_memoryBudget;
}  // namespace detail

// Opens a budget of `limit` bytes for the calls made while it lives (none: nothing counted) and
// restores the previous one when it ends. A scope opened inside another is a budget of its own.
class MemoryBudgetScope {
 public:
  explicit MemoryBudgetScope(std::optional<size_t> limit);
  ~MemoryBudgetScope();
  MemoryBudgetScope(const MemoryBudgetScope&) = delete;
  MemoryBudgetScope& operator=(const MemoryBudgetScope&) = delete;

  // Whether something was refused for want of budget. It stays true, so that a layer that
  // catches the failure and carries on cannot turn the call into a success.
  bool Exceeded() const { return detail::t_memoryBudget.exceeded; }

  // The most the scope's blocks have held at once.
  size_t Peak() const { return detail::t_memoryBudget.peak; }

 private:
  detail::MemoryBudgetState m_previous;
};

// The budget of one call as the settings give it (FRAMEWRIGHT_MAX_MEMORY), for the scopes that
// the object opens around its calls.
size_t MemoryBudgetOfSettings();

// What the running call may still allocate; nothing outside any scope.
std::optional<size_t> MemoryBudgetLeft() noexcept;

// Whether the running call has gone over its budget.
inline bool MemoryLimitReached() noexcept {
  return detail::t_memoryBudget.exceeded;
}

// Records that the running call went over its budget, for code that must not throw (it runs
// inside a C library's frames, or the library refused on its own): its owner fails the call
// later with CheckMemoryLimit or ReportMemoryLimit. Nothing happens outside any scope.
void NoteMemoryLimitReached() noexcept;

// Fails with code 9: "Maximum size for image was exceeded." followed by a sentence that names
// the limit and its setting. Every refusal of the budget ends here.
[[noreturn]] void ReportMemoryLimit();

// The text ReportMemoryLimit records, for the open scope's limit (the setting's outside one).
std::string MemoryLimitText();

// Fails with ReportMemoryLimit unless `bytes` more fit what is left of the budget; for sizes
// about to be handed to a library that allocates them on its own. Outside any scope it passes.
void RequireMemory(uint64_t bytes);

// A progress point: fails with ReportMemoryLimit once the call has gone over its budget.
inline void CheckMemoryLimit() {
  if (MemoryLimitReached()) ReportMemoryLimit();
}

// The accounting of the large-block allocator. ChargeMemoryBudget counts `bytes` against the
// open scope and returns the number its block carries back to RefundMemoryBudget (0 when
// nothing was counted); it returns nullopt, and marks the budget exceeded, when they do not fit.
// A refund counts only in the scope that charged it, on the thread that opened that scope.
std::optional<uint64_t> ChargeMemoryBudget(size_t bytes) noexcept;
void RefundMemoryBudget(size_t bytes, uint64_t scope) noexcept;

}  // namespace fw
