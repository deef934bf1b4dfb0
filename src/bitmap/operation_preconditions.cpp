#include "bitmap/operation_preconditions.h"

#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"

namespace fw {

void RequireBitsPerPixel32(const CImageBitmap& bitmap, const char* operation) {
  if (bitmap.BitsPerPixel() == 32) return;
  ReportFailureF(ERR_UNSUPPORTED_FORMAT, "%s needs 32 bits per pixel, not %d.", operation,
                 bitmap.BitsPerPixel());
}

void RequireBitsPerPixel32(const CImageBitmap& source, const CImageBitmap& destination,
                           const char* operation) {
  if (source.BitsPerPixel() == 32 && destination.BitsPerPixel() == 32) return;
  ReportFailureF(ERR_UNSUPPORTED_FORMAT, "%s needs 32 bits per pixel, not %d and %d.", operation,
                 source.BitsPerPixel(), destination.BitsPerPixel());
}

void RequireResizable(const CImageBitmap& source, int32_t width, int32_t height) {
  if (width < 1 || height < 1) {
    ReportFailureF(ERR_INTERNAL, "Cannot resize to %d x %d pixels.", width, height);
  }
  RequireBitsPerPixel32(source, "Resizing");
  if (source.Width() < 1 || source.Height() < 1) {
    ReportFailure(ERR_INTERNAL, "Cannot resize an empty picture.");
  }
  // The intermediate picture is a picture too: holding it to the limit bounds the work of the
  // horizontal pass, and it keeps absurd sizes from turning into absurd allocations.
  if (!WithinPixelLimit(width, height) || !WithinPixelLimit(source.Height(), width)) {
    ReportImageTooLarge();
  }
}

}  // namespace fw
