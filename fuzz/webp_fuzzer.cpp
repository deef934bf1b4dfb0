// Decodes arbitrary bytes as a WebP file through CWebPDecoder directly: at full size, measured,
// and as a thumbnail decode scaled by libwebp. A CTextException is the one accepted way to refuse
// an input; anything else leaving DecodeSource, a sanitizer report, a leak, a hang or a broken
// check below is a finding.

#include <cstddef>
#include <cstdint>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/webp_decoder.h"
#include "fuzz_checks.h"

namespace {

struct Outcome : fuzz::DecodeOutcome {
  int32_t width = 0;
  int32_t height = 0;
};

Outcome Decode(CWebPDecoder& decoder, const uint8_t* data, size_t size) {
  CMemBitmap bitmap;
  Outcome outcome{fuzz::DecodeChecked(decoder, data, size, 32, bitmap)};
  outcome.width = bitmap.Width();
  outcome.height = bitmap.Height();
  if (outcome.decoded) {
    fuzz::Require(bitmap.BitsPerPixel() == 32, "a WebP picture decoded to another depth");
    fuzz::Require(bitmap.Width() > 0 && bitmap.Height() > 0, "a WebP picture decoded to nothing");
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CWebPDecoder decoder;
  const Outcome full = Decode(decoder, data, size);
  const fw::PictureSize fullSize = decoder.FullSize();
  if (full.decoded) {
    fuzz::Require(decoder.Reduction() == 1, "a decode without a box was reduced");
    fuzz::Require(full.width == fullSize.width && full.height == fullSize.height,
                  "the full-size decode is not the picture's size");
    // Measuring reads the same header.
    CMemSource source;
    if (source.OpenMemory(data, size) == 0) {
      int32_t width = 0, height = 0;
      fuzz::Require(CWebPDecoder::MeasureSize(source, width, height),
                    "a decoded WebP picture cannot be measured");
      fuzz::Require(width == fullSize.width && height == fullSize.height,
                    "measuring and decoding disagree on the size");
    }
  }
  // The same decoder once more: state kept from the first run shows up as a different result.
  const Outcome again = Decode(decoder, data, size);
  fuzz::Require(
      again.decoded == full.decoded && again.code == full.code && again.digest == full.digest,
      "decoding the same input twice gave different results");

  // A thumbnail decode, the box taken from the last byte so that a saved input replays alike.
  const int32_t side = size > 0 ? 1 + data[size - 1] % 64 : 16;
  decoder.SetThumbnailBox({side, side});
  const Outcome thumbnail = Decode(decoder, data, size);
  if (thumbnail.decoded) {
    const int d = decoder.Reduction();
    fuzz::Require(d >= 1 && (d & (d - 1)) == 0, "the reduction is no power of two");
    const fw::PictureSize stored = decoder.FullSize();
    fuzz::Require(thumbnail.width == (stored.width + d - 1) / d &&
                      thumbnail.height == (stored.height + d - 1) / d,
                  "the reduced decode is not the stored size divided by the reduction");
  }
  // Only the output size differs, so a file one path takes must not fail the other (the budget
  // aside: the reduced bitmap is smaller, so a refusal may only go the other way).
  if (full.decoded) {
    fuzz::Require(thumbnail.decoded, "a picture decoded at full size failed as a thumbnail");
  }
  return 0;
}
