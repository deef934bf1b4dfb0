#pragma once

#include <cstdint>

// Formats the detector can name; the numbers are those the decoder framework reports.
enum class ImageFormat : int32_t {
  Unknown = 0,
  BMP = 1,
  PICT = 2,
  TGA = 3,
  TIFF = 4,
  JPEG = 5,
  PNG = 6,
  EPS = 7,  // DOS EPS file with a TIFF preview
  WMF = 8,
  EMF = 9,
  PCX = 10,
  PGM = 11,
  GIF = 12,
  Audio = 13,
  Video = 14,
  WebP = 15,
};

// How many leading bytes DetectFormatFromBytes looks at (the PICT test reads bytes 522-525).
inline constexpr int32_t kDetectionBytes = 526;

// Metafiles are recognised by name: ".WMF" or ".EMF" anywhere in the upper-cased name.
ImageFormat DetectFormatFromName(const char* name);

// The signature tests, first match wins. bytes holds at least kDetectionBytes bytes (zeros past
// the end of the input); size is the input's real size.
ImageFormat DetectFormatFromBytes(const uint8_t* bytes, int64_t size);

// The format of an input: a signature found in its bytes wins over its name, so "photo.wmf.jpg"
// holding a JPEG picture is a JPEG picture. Metafiles carry no signature the tests know, so the
// name names them where the bytes show none; TGA has none either, only plausible header values
// (which an EMF header can happen to have), so a metafile name wins over the TGA test too.
ImageFormat DetectFormat(const char* name, const uint8_t* bytes, int64_t size);

// The name traced when a format is recognised, e.g. "Windows bitmap".
const char* FormatTraceText(ImageFormat format);
