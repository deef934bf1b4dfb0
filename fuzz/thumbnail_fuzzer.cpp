// A thumbnail load of arbitrary bytes: the whole input as an EXIF block, then the decode with a
// thumbnail box (which reads a JPEG picture's EXIF marker and decodes it at a reduced DCT scale),
// the turn upright and the fit. A CTextException is the one accepted way to refuse an input;
// anything else, a sanitizer report or a broken check below is a finding.

#include <cstddef>
#include <cstdint>

#include "bitmap/mem_bitmap.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "decoders/exif_orientation.h"
#include "decoders/thumbnail.h"
#include "fuzz_checks.h"

namespace {

// The box from the last two bytes, 1 to 64 on each side, so that a saved input replays with the
// same box while the leading bytes stay free for the format signatures.
fw::PictureSize PickBox(const uint8_t* data, size_t size) {
  if (size < 2) return {16, 16};
  return {1 + (data[size - 2] & 63), 1 + (data[size - 1] & 63)};
}

void CheckThumbnail(const CImageBitmap& picture, const fw::DecodedShape& shape,
                    fw::PictureSize box) {
  const fw::PictureSize fitted =
      fw::FitInside(fw::UprightSize(shape.storedSize, shape.orientation), box);
  fuzz::Require(picture.Width() == fitted.width && picture.Height() == fitted.height,
                "a thumbnail is not of its fitted size");
  fuzz::Require(fitted.width <= box.width && fitted.height <= box.height &&
                    (fitted.width == box.width || fitted.height == box.height),
                "a fitted size is not inside its box with one side on its bound");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int orientation = fw::ExifOrientation(data, size);
  fuzz::Require(orientation >= 1 && orientation <= 8, "an EXIF orientation outside 1-8");

  const fw::PictureSize box = PickBox(data, size);
  CAutoDecoder decoder;
  decoder.SetThumbnailBox(box);
  const fuzz::LoadBudget budget;
  ClearLastError();
  CMemBitmap picture;
  try {
    decoder.DecodeMemory(data, size, picture, 32);
    if (picture.Width() <= 1 && picture.Height() <= 1) return 0;
    const fw::DecodedShape shape = decoder.DecodedShape(picture);
    fuzz::Require(shape.orientation >= 1 && shape.orientation <= 8,
                  "a decoded orientation outside 1-8");
    fw::MakeThumbnail(picture, shape, box);
    CheckThumbnail(picture, shape, box);
  } catch (const CTextException& failure) {
    fuzz::CheckFailureReport(failure);
  }
  fuzz::Require(picture.LockCount() == 0, "a thumbnail left the bitmap locked");
  fuzz::BitmapDigest(picture);
  return 0;
}
