// Decodes arbitrary bytes from memory through the format detection. A CTextException is the one
// accepted way to refuse an input; anything else leaving DecodeMemory, a sanitizer report, a leak,
// a hang or a broken check below is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "fuzz_checks.h"

namespace {

// 32 is the component's usual request; 0 and 8 reach the palette paths. The request is taken
// from the last byte so that a saved input replays with the same request, while the leading
// bytes stay free for the format signatures.
int PickRequest(const uint8_t* data, size_t size) {
  if (size == 0) return 32;
  switch (data[size - 1] & 3) {
    case 2:
      return 0;
    case 3:
      return 8;
    default:
      return 32;
  }
}

using Outcome = fuzz::DecodeOutcome;

void CheckDecodedPicture(const CAutoDecoder& decoder, const CImageBitmap& bitmap, int request,
                         bool pict) {
  fuzz::Require(decoder.MediaType() == 1, "a decoded picture is not reported as a picture");
  const int bpp = bitmap.BitsPerPixel();
  if (request == 32) {
    fuzz::Require(bpp == 32 || (pict && bpp == 8), "a 32-bit request produced another depth");
  } else {
    fuzz::Require(bpp == 1 || bpp == 8 || bpp == 32, "a decode produced an unexpected depth");
  }
}

Outcome DecodeOnce(CAutoDecoder& decoder, const uint8_t* data, size_t size, int request) {
  CMemBitmap bitmap;
  const Outcome outcome = fuzz::DecodeChecked(decoder, data, size, request, bitmap);
  if (outcome.decoded) CheckDecodedPicture(decoder, bitmap, request, fuzz::IsPict(data, size));
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  // GIF pictures and LZW-compressed TIFF data are decoded instead of refused, so that their
  // decoders are fuzzed as well; set before the library reads its settings.
  ::setenv("FRAMEWRIGHT_DECODE_LZW", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int request = PickRequest(data, size);
  CAutoDecoder decoder;
  const Outcome first = DecodeOnce(decoder, data, size, request);
  // The same decoder once more: state kept from the first run, or pixels the input never sets
  // that are not the promised zeros, show up as a different result.
  const Outcome second = DecodeOnce(decoder, data, size, request);
  fuzz::Require(first.decoded == second.decoded && first.code == second.code,
                "decoding the same input twice succeeded or failed differently");
  fuzz::Require(first.digest == second.digest,
                "decoding the same input twice produced different bitmaps");
  return 0;
}
