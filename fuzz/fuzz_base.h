#pragma once

// What every fuzz target shares: the failure of a check, and the limits it runs under.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Aborts, so that libFuzzer stores the input as a crash artifact next to the message.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Called from LLVMFuzzerInitialize, before the library reads its settings (it reads them once
// per process). An explicit setting in the environment wins.
//
// Pixels: 1 << 20 (a 1024 x 1024 picture, 4 MiB at 32 bits). A few hundred input bytes can
// legitimately describe a picture of the full default limit, which then takes seconds to fill
// and walk under the sanitizers, and the metafile player draws a canvas of the whole frame for
// every input. At this size one input costs milliseconds, so the fuzzer spends its time on
// parsing, while the refusal above the limit is still reached by any header that asks for more.
//
// Memory: 64 MiB per load. The largest bitmap is 4 MiB; a decode, the turn upright and the fit
// hold a few of them at once, far below this, so a legitimate input never meets the budget. An
// input whose declared counts make a decoder allocate far beyond its pixels is refused at 64 MiB
// through the budget's failure path (which is fuzzed that way) instead of running into
// libFuzzer's memory limit and being reported as an out-of-memory finding.
inline void LimitResources() {
  ::setenv("FRAMEWRIGHT_MAX_PIXELS", "1048576", 0);
  ::setenv("FRAMEWRIGHT_MAX_MEMORY", "67108864", 0);
}

}  // namespace fuzz
