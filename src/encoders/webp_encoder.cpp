#include "encoders/webp_encoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/report.h"
#include "core/time_limit.h"
#include "encoders/packed_rows.h"

// libwebp reports failures by return values and calls back into our writer and progress hook;
// neither hook may throw through its frames, so a failure there is kept and raised once
// WebPEncode has returned.

namespace {

// The largest side a WebP picture can have.
constexpr int32_t kMaxSide = WEBP_MAX_DIMENSION;

struct EncodeContext {
  CDataSink* sink = nullptr;
  std::exception_ptr sinkFailure;
  bool stoppedByTimeLimit = false;
};

int WriteToSink(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto& ctx = *static_cast<EncodeContext*>(picture->custom_ptr);
  try {
    ctx.sink->WriteBytes(static_cast<int64_t>(size), data);
    return 1;
  } catch (...) {
    ctx.sinkFailure = std::current_exception();
    return 0;
  }
}

int OnProgress(int /*percent*/, const WebPPicture* picture) {
  auto& ctx = *static_cast<EncodeContext*>(picture->custom_ptr);
  if (fw::TimeLimitReached()) ctx.stoppedByTimeLimit = true;
  return ctx.stoppedByTimeLimit ? 0 : 1;
}

const char* ErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture's size is not supported";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the picture is too large for the format";
    default:
      return "library error";
  }
}

struct PictureDeleter {
  void operator()(WebPPicture* picture) const {
    WebPPictureFree(picture);
    delete picture;
  }
};
using Picture = std::unique_ptr<WebPPicture, PictureDeleter>;

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

struct AssembledData {
  AssembledData() { WebPDataInit(&data); }
  ~AssembledData() { WebPDataClear(&data); }
  AssembledData(const AssembledData&) = delete;
  AssembledData& operator=(const AssembledData&) = delete;
  WebPData data;
};

WebPConfig MakeConfig(uint32_t quality, bool lossless, int method) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) ReportFailure(ERR_INTERNAL, "WebP encoder: library mismatch.");
  config.method = std::clamp(method, 0, 6);
  // The library creates no threads of its own: a server runs many encodings side by side.
  config.thread_level = 0;
  if (lossless) {
    config.lossless = 1;
    // For lossless pictures quality is effort; cwebp's default.
    config.quality = static_cast<float>(CWebPEncoder::kDefaultQuality);
    // Lossless means every byte back, also the colour of fully transparent pixels.
    config.exact = 1;
  } else {
    config.quality = static_cast<float>(quality == 0 ? CWebPEncoder::kDefaultQuality : quality);
  }
  if (!WebPValidateConfig(&config)) {
    ReportFailure(ERR_INTERNAL, "WebP encoder: invalid configuration.");
  }
  return config;
}

// The pixels as libwebp holds them while encoding: ARGB words for lossless, YUV 4:2:0 planes
// (and an alpha plane) for lossy. These are its own allocations, outside our allocator; they are
// the least it needs, so the budget must have room for them.
uint64_t LibraryPictureBytes(const CImageBitmap& bitmap, bool lossless) {
  const uint64_t pixels = uint64_t(bitmap.Width()) * uint64_t(bitmap.Height());
  if (lossless) return 4 * pixels;
  return pixels + pixels / 2 + (bitmap.HasAlpha() ? pixels : 0);
}

// Raises what stopped the encoding: the time limit, the sink's own failure, or the library's.
[[noreturn]] void Fail(const EncodeContext& ctx, WebPEncodingError error) {
  if (ctx.stoppedByTimeLimit) fw::CheckTimeLimit();
  if (ctx.sinkFailure) std::rethrow_exception(ctx.sinkFailure);
  if (error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
    fw::CheckMemoryLimit();
    ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  }
  ReportFailureF(ERR_INTERNAL, "WebP encoder: %s (error %d).", ErrorText(error),
                 static_cast<int>(error));
}

// The encoded picture with the profile added in an ICCP chunk, written to the sink.
void WriteWithProfile(const CMemSink& encoded, const std::vector<uint8_t>& profile,
                      CDataSink& sink) {
  const WebPData image{encoded.GetData(), static_cast<size_t>(encoded.Written())};
  const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&image, 0));
  if (!mux) ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  const WebPData chunk{profile.data(), profile.size()};
  if (WebPMuxSetChunk(mux.get(), "ICCP", &chunk, 0) != WEBP_MUX_OK) {
    ReportFailure(ERR_INTERNAL, "WebP encoder: the colour profile cannot be added.");
  }
  AssembledData assembled;
  if (WebPMuxAssemble(mux.get(), &assembled.data) != WEBP_MUX_OK) {
    ReportFailure(ERR_INTERNAL, "WebP encoder: the file cannot be assembled.");
  }
  sink.WriteBytes(static_cast<int64_t>(assembled.data.size), assembled.data.bytes);
}

}  // namespace

void CWebPEncoder::EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) {
  if (bitmap.BitsPerPixel() != 32) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT,
                   "WebP encoder: only 32-bit bitmaps can be written, this one has %d bits.",
                   bitmap.BitsPerPixel());
  }
  if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.Width() > kMaxSide ||
      bitmap.Height() > kMaxSide) {
    ReportFailureF(ERR_UNSUPPORTED_FORMAT,
                   "WebP encoder: pictures of 1 to %d pixels a side can be written, this one is "
                   "%d x %d.",
                   kMaxSide, bitmap.Width(), bitmap.Height());
  }
  const WebPConfig config = MakeConfig(std::min<uint32_t>(m_quality, 100), m_lossless, m_method);
  fw::RequireMemory(LibraryPictureBytes(bitmap, config.lossless != 0));
  fw::CheckTimeLimit();

  fw::BitmapLock lock(bitmap, true, false);
  const fw::PackedRows rows(bitmap);
  Picture picture(new WebPPicture);
  if (!WebPPictureInit(picture.get())) {
    ReportFailure(ERR_INTERNAL, "WebP encoder: library mismatch.");
  }
  picture->width = bitmap.Width();
  picture->height = bitmap.Height();
  // Lossy pictures are converted straight to YUV on import, without an ARGB copy.
  picture->use_argb = config.lossless;
  const auto stride = static_cast<int>(rows.Stride());
  const int imported = bitmap.HasAlpha()
                           ? WebPPictureImportBGRA(picture.get(), rows.Data(), stride)
                           : WebPPictureImportBGRX(picture.get(), rows.Data(), stride);
  if (!imported)
    Fail({}, picture->error_code != VP8_ENC_OK ? picture->error_code : VP8_ENC_ERROR_OUT_OF_MEMORY);

  // Without a profile the bytes go straight to the sink; with one the encoded picture is
  // collected first, because the profile's chunk must precede the image data.
  const std::vector<uint8_t>& profile = bitmap.ColorProfile();
  CMemSink collected;
  EncodeContext ctx;
  ctx.sink = &sink;
  if (!profile.empty()) {
    if (collected.Open("~~~~.webp", sink.Capacity()) != 0) {
      fw::CheckMemoryLimit();
      ReportFailure(ERR_NO_MEMORY, "Out of memory.");
    }
    ctx.sink = &collected;
  }
  picture->writer = WriteToSink;
  picture->custom_ptr = &ctx;
  picture->progress_hook = OnProgress;
  if (!WebPEncode(&config, picture.get())) Fail(ctx, picture->error_code);
  fw::CheckTimeLimit();
  if (!profile.empty()) WriteWithProfile(collected, profile, sink);
}
