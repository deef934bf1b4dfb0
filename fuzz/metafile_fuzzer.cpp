// Plays arbitrary bytes as a Windows metafile and as an enhanced metafile through CWMFDecoder
// directly (the name of the source decides which). A CTextException is the one accepted way to
// refuse an input; anything else leaving DecodeSource, a sanitizer report, a leak, a hang or a
// broken check below is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/wmf_decoder.h"
#include "fuzz_checks.h"

namespace {

void PlayAs(const char* name, const uint8_t* data, size_t size, int request) {
  CMemSource source;
  if (source.OpenMemory(data, size) != 0) return;
  // The decoder tells the two kinds apart by the source's name.
  source.Open(name, static_cast<int32_t>(size));
  const fuzz::LoadBudget budget;
  ClearLastError();
  CMemBitmap bitmap;
  CWMFDecoder decoder;
  bool decoded = false;
  try {
    decoder.DecodeSource(source, bitmap, request);
    decoded = true;
  } catch (const CTextException& failure) {
    fuzz::CheckFailureReport(failure);
  }
  fuzz::Require(bitmap.LockCount() == 0, "a decode left the bitmap locked");
  fuzz::BitmapDigest(bitmap);
  if (decoded) {
    fuzz::Require(bitmap.Width() > 0 && bitmap.Height() > 0, "a metafile decoded to no pixels");
    if (request == 32) fuzz::Require(bitmap.BitsPerPixel() == 32, "request 32 gave another depth");
  }
}

}  // namespace

// fontconfig loses a few hundred bytes once, inside its own configuration parser, the first time
// some family names are resolved; that is not this code's leak, and it does not grow.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:XML_ParseBuffer\n";
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Request 0 reaches the palette path; taken from the last byte so a saved input replays alike.
  const int request = size > 0 && (data[size - 1] & 1) ? 0 : 32;
  PlayAs("fuzz.wmf", data, size, request);
  PlayAs("fuzz.emf", data, size, request);
  // Real enhanced metafiles are often pages far larger than the fuzzing pixel limit, so their
  // records would never be played: once more with the frame shrunk to 20 x 20 mm.
  constexpr size_t kFrameOffset = 24;
  if (size >= kFrameOffset + 16) {
    std::vector<uint8_t> small(data, data + size);
    const uint8_t frame[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0xD0, 0x07, 0, 0};
    std::memcpy(small.data() + kFrameOffset, frame, sizeof frame);
    PlayAs("fuzz.emf", small.data(), small.size(), request);
  }
  return 0;
}
