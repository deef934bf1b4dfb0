#pragma once

#include <cstdint>
#include <string>

// Every picture is held to the pixel limit of the settings (FRAMEWRIGHT_MAX_PIXELS). Sizes are
// checked against it before anything is allocated for them, so that a file claiming an absurd
// size fails at once instead of exhausting memory.
namespace fw {

// Code 9's text: the picture is beyond a limit of the settings.
inline constexpr const char kImageTooLargeText[] = "Maximum size for image was exceeded.";

// Whether a picture of `pixels` pixels stays within the limit.
bool WithinPixelLimit(int64_t pixels);

// The same for a picture of width x height pixels; a product too large for 64 bits is beyond it.
bool WithinPixelLimit(int64_t width, int64_t height);

// The setting that sets the limit.
inline constexpr const char kPixelLimitSetting[] = "FRAMEWRIGHT_MAX_PIXELS";

// Code 9's text for the pixel limit, the limit and its setting named after the fixed text:
// "Maximum size for image was exceeded. The picture has more pixels than the limit of N
// (FRAMEWRIGHT_MAX_PIXELS).".
std::string PixelLimitText();

// Fails with code 9 and PixelLimitText.
[[noreturn]] void ReportImageTooLarge();

}  // namespace fw
