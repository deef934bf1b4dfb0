#include "core/pixel_limit.h"

#include "core/error_codes.h"
#include "core/report.h"
#include "core/settings.h"

namespace fw {

bool WithinPixelLimit(int64_t pixels) {
  return pixels <= GetSettings().maxPixels;
}

bool WithinPixelLimit(int64_t width, int64_t height) {
  int64_t pixels = 0;
  return !__builtin_mul_overflow(width, height, &pixels) && WithinPixelLimit(pixels);
}

void ReportImageTooLarge() {
  ReportFailure(ERR_IMAGE_TOO_LARGE, kImageTooLargeText);
}

}  // namespace fw
