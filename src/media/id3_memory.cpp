#include "media/id3_memory.h"

#include "core/trace.h"

namespace fw {
namespace {

// A library writes nothing to the host's standard error; the trace is where errors go.
void ReportExhausted(size_t size) {
  Trace(0, "id3: Memory exhausted: Could not allocate %zu bytes\n", size);
}

}  // namespace

Id3Bytes Id3Allocate(size_t size) {
  // A zero-byte request still gets a block of its own, so that null always means failure.
  Id3Bytes block(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
  if (!block) ReportExhausted(size);
  return block;
}

Id3Bytes Id3AllocateZeroed(size_t size) {
  Id3Bytes block(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
  if (!block) ReportExhausted(size);
  return block;
}

}  // namespace fw
