#include "encoders/avif_encoder.h"

#include <avif/avif.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/report.h"
#include "core/time_limit.h"
#include "encoders/packed_rows.h"

// libavif reports failures by return values and never calls back into our code while encoding,
// so plain owners around its objects are safe. AOM cannot be interrupted: the time limit is
// checked before the encoding starts and once it is done.

namespace {

// Identifiers of ISO/IEC 23091-4 for sRGB: BT.709 primaries, the sRGB transfer curve, BT.601
// matrix (what libavif and browsers expect for full-range 8-bit pictures).
constexpr avifColorPrimaries kPrimariesBt709 = AVIF_COLOR_PRIMARIES_BT709;
constexpr avifTransferCharacteristics kTransferSrgb = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
constexpr avifMatrixCoefficients kMatrixBt601 = AVIF_MATRIX_COEFFICIENTS_BT601;

struct ImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};

struct Output {
  Output() = default;
  ~Output() { avifRWDataFree(&data); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  avifRWData data = AVIF_DATA_EMPTY;
};

[[noreturn]] void Fail(const char* step, avifResult result) {
  if (result == AVIF_RESULT_OUT_OF_MEMORY) {
    fw::CheckMemoryLimit();
    ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  }
  ReportFailureF(ERR_INTERNAL, "AVIF encoder: %s failed: %s.", step, avifResultToString(result));
}

// What libavif and AOM allocate on their own, at the least: the YUV planes (and the alpha
// plane), and AOM's copy of the source frame and its reconstruction of it.
uint64_t LibraryBytes(const CImageBitmap& bitmap) {
  const uint64_t pixels = uint64_t(bitmap.Width()) * uint64_t(bitmap.Height());
  const uint64_t yuv = pixels + pixels / 2;
  return 3 * yuv + (bitmap.HasAlpha() ? 3 * pixels : 0);
}

}  // namespace

int CAVIFEncoder::QuantizerForQuality(uint32_t quality) {
  // Quality as JPEG means it, met by the quantizer whose pictures are as faithful: at each
  // Quality, the quantizer at which AVIF thumbnails of twelve photographs had the mean SSIM of
  // our JPEG writer's, rounded down to the more faithful side (bench/web_quality_calibration.py).
  // Between the points the quantizer is interpolated linearly.
  struct Point {
    int quality;
    int quantizer;
  };
  static constexpr Point kPoints[] = {{1, 58},  {10, 50}, {20, 41}, {30, 37}, {40, 34},
                                      {50, 32}, {60, 30}, {70, 27}, {75, 25}, {80, 23},
                                      {85, 19}, {90, 13}, {95, 6},  {100, 0}};
  const int q = quality == 0 ? kDefaultQuality : static_cast<int>(std::min<uint32_t>(quality, 100));
  for (size_t i = 1; i < std::size(kPoints); ++i) {
    const Point low = kPoints[i - 1];
    const Point high = kPoints[i];
    if (q > high.quality) continue;
    // Rounded to nearest, halves towards the more faithful (smaller) quantizer.
    const int span = high.quality - low.quality;
    const int numerator =
        low.quantizer * span + (high.quantizer - low.quantizer) * (q - low.quality);
    return (2 * numerator + span - 1) / (2 * span);
  }
  return kPoints[0].quantizer;
}

void CAVIFEncoder::EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) {
  if (bitmap.BitsPerPixel() != 32) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT,
                   "AVIF encoder: only 32-bit bitmaps can be written, this one has %d bits.",
                   bitmap.BitsPerPixel());
  }
  if (bitmap.Width() < 1 || bitmap.Height() < 1) {
    ReportFailure(ERR_INTERNAL, "AVIF encoder: the picture is empty.");
  }
  if (avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE) == nullptr) {
    ReportFailure(ERR_UNSUPPORTED_FORMAT, "AVIF encoder: the AOM codec is not available.");
  }
  fw::RequireMemory(LibraryBytes(bitmap));
  fw::CheckTimeLimit();

  fw::BitmapLock lock(bitmap, true, false);
  const std::unique_ptr<avifImage, ImageDeleter> image(
      avifImageCreate(static_cast<uint32_t>(bitmap.Width()), static_cast<uint32_t>(bitmap.Height()),
                      8, AVIF_PIXEL_FORMAT_YUV420));
  if (!image) Fail("creating the image", AVIF_RESULT_OUT_OF_MEMORY);
  image->yuvRange = AVIF_RANGE_FULL;
  image->matrixCoefficients = kMatrixBt601;
  const std::vector<uint8_t>& profile = bitmap.ColorProfile();
  if (profile.empty()) {
    image->colorPrimaries = kPrimariesBt709;
    image->transferCharacteristics = kTransferSrgb;
  } else {
    avifImageSetProfileICC(image.get(), profile.data(), profile.size());
  }

  {
    const fw::PackedRows rows(bitmap);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.ignoreAlpha = bitmap.HasAlpha() ? AVIF_FALSE : AVIF_TRUE;
    // libavif only reads the pixels when converting to YUV.
    rgb.pixels = const_cast<uint8_t*>(rows.Data());
    rgb.rowBytes = static_cast<uint32_t>(rows.Stride());
    if (const avifResult result = avifImageRGBToYUV(image.get(), &rgb); result != AVIF_RESULT_OK) {
      Fail("converting to YUV", result);
    }
  }

  const std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) Fail("creating the encoder", AVIF_RESULT_OUT_OF_MEMORY);
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  // The library creates no threads of its own: a server runs many encodings side by side.
  encoder->maxThreads = 1;
  encoder->speed = std::clamp(m_speed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
  // One quantizer for the whole picture, so that a quality means the same for every picture.
  const int quantizer = QuantizerForQuality(m_quality);
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  // Alpha stays lossless (libavif's default): masks are cheap to keep exactly.
  encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;

  Output output;
  if (const avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output.data);
      result != AVIF_RESULT_OK) {
    fw::CheckTimeLimit();
    Fail("encoding", result);
  }
  fw::CheckTimeLimit();
  sink.WriteBytes(static_cast<int64_t>(output.data.size), output.data.data);
}
