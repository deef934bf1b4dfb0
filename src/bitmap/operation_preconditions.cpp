#include "bitmap/operation_preconditions.h"

#include "core/error_codes.h"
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

}  // namespace fw
