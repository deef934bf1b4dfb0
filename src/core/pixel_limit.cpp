/*
 * Checks picture sizes against the pixel limit of the settings and fails with code 9 and a text
 * naming the limit; the width and height check multiplies first and treats an overflowing product
 * as beyond the limit.
 */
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
  // A product past 64 bits gives false without a comparison: 2^32 x 2^32 overflows, so it is
  // refused even though no limit could be compared.
  return !__builtin_mul_overflow(width, height, &pixels) && WithinPixelLimit(pixels);
}

std::string PixelLimitText() {
  return std::string(kImageTooLargeText) + " The picture has more pixels than the limit of " +
         std::to_string(GetSettings().maxPixels) + " (" + kPixelLimitSetting + ").";
}

void ReportImageTooLarge() {
  ReportFailure(ERR_IMAGE_TOO_LARGE, PixelLimitText().c_str());
}

}  // namespace fw
