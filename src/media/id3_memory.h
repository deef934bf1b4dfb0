#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Every block the tag reader allocates comes from these two helpers, so that running out of
// memory is reported the same way everywhere ("id3: Memory exhausted: ..." in the trace, at the
// error level) and the item being read simply comes out empty.
namespace fw {

struct Id3Free {
  void operator()(uint8_t* block) const { std::free(block); }
};
using Id3Bytes = std::unique_ptr<uint8_t[], Id3Free>;

// Uninitialised memory; null (after the message) when the C library has none left.
Id3Bytes Id3Allocate(size_t size);
// Zero-filled memory; null (after the message) when the C library has none left.
Id3Bytes Id3AllocateZeroed(size_t size);

}  // namespace fw
