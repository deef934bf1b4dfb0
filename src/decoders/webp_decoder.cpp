#include "decoders/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/color_profile.h"
#include "core/error_codes.h"
#include "core/memory_budget.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "core/time_limit.h"
#include "core/trace.h"
#include "decoders/exif_orientation.h"

// libwebp reports failures by status codes and never jumps, so it is called directly; every
// object it hands out has an owner below, so that an exception of ours (the time limit at a
// progress point) frees it on the way out.

namespace {

// Input handed to the incremental decoder between two progress points. The decoder takes it in
// place (WebPIUpdate maps the caller's memory), so the size only sets how often the time limit
// is looked at: 64 KiB of lossy data are a few milliseconds of work.
constexpr size_t kBytesPerStep = size_t{64} << 10;

// What libwebp allocates beside the bitmap, per pixel of the stored picture and per column.
// Lossless data is decoded into a picture of 4-byte pixels of its own before it is converted;
// an alpha plane costs a byte a pixel, and a byte more while lossless alpha data is unpacked. The
// rows the lossy decoder keeps (macroblock data, filter and conversion rows, the scaler's rows)
// stay below a few hundred bytes a column. An animation keeps two canvases of 4-byte pixels and
// decodes each frame as above.
constexpr uint64_t kLosslessBytesPerPixel = 4;
constexpr uint64_t kAlphaBytesPerPixel = 2;
constexpr uint64_t kAnimationBytesPerPixel = 2 * 4 + kLosslessBytesPerPixel + kAlphaBytesPerPixel;
constexpr uint64_t kRowBytesPerColumn = 512;

struct IDecoderDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "WebP library ran out of memory.";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP picture does not fit the bitmap.";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP data is damaged.";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP file uses a feature that is not supported.";
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
      return "WebP file is truncated.";
    default:
      return "WebP library error.";
  }
}

[[noreturn]] void FailWith(VP8StatusCode status) {
  // The library's allocations are not counted, but one it could not make on a server that sets
  // a budget is the same refusal.
  if (status == VP8_STATUS_OUT_OF_MEMORY) ReportFailure(ERR_NO_MEMORY, StatusText(status));
  ReportFailure(ERR_UNKNOWN_FORMAT, StatusText(status));
}

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

Input InputOf(CDataSource& source) {
  const int32_t remaining = source.Remaining();
  return {source.CurrentPointer(), remaining > 0 ? static_cast<size_t>(remaining) : 0};
}

// The libwebp output buffer over the bitmap's rows: they must lie one stride apart (top-down or
// bottom-up), as every bitmap class lays them out.
void PointOutputAtBitmap(CImageBitmap& bitmap, WebPDecBuffer& output) {
  const int32_t height = bitmap.Height();
  const auto rowBytes = static_cast<ptrdiff_t>(CImageBitmap::PixelBytes(bitmap.Width(), 32));
  const ptrdiff_t stride = height > 1 ? bitmap.Row(1) - bitmap.Row(0) : rowBytes;
  for (int32_t y = 2; y < height; ++y) {
    if (bitmap.Row(y) - bitmap.Row(y - 1) != stride) {
      ReportFailure(ERR_INTERNAL, "Bitmap rows are not evenly spaced.");
    }
  }
  if (stride < rowBytes && -stride < rowBytes) {
    ReportFailure(ERR_INTERNAL, "Bitmap rows overlap.");
  }
  output.colorspace = MODE_BGRA;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = bitmap.Row(0);
  output.u.RGBA.stride = static_cast<int>(stride);
  output.u.RGBA.size =
      static_cast<size_t>(stride < 0 ? -stride : stride) * static_cast<size_t>(std::max(height, 1));
}

// What the container holds beside the picture: the ICC profile of the ICCP chunk (empty
// without one) and, when asked for, the orientation of the EXIF chunk (1 without one). Both are
// left out when the container cannot be read; the decode itself judges the file.
struct Metadata {
  std::vector<uint8_t> profile;
  int orientation = 1;
};

Metadata ReadMetadata(const Input& input, bool wantOrientation) {
  Metadata metadata;
  const WebPData data{input.data, input.size};
  const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
  if (!demuxer) return metadata;
  // The demuxer checked each chunk against the file's size: its bytes lie inside the input.
  WebPChunkIterator chunk;
  if ((WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
      WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
    metadata.profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  // Looked for whatever the header's flags say, as Pillow does.
  if (wantOrientation && WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) {
    metadata.orientation = fw::ExifChunkOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return metadata;
}

// A still picture, decoded straight into the bitmap's rows, optionally scaled to its size.
void DecodeStill(const Input& input, CImageBitmap& bitmap, bool scaled, CDataSource& source) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) ReportFailure(ERR_INTERNAL, "WebP library mismatch.");
  if (scaled) {
    config.options.use_scaling = 1;
    config.options.scaled_width = bitmap.Width();
    config.options.scaled_height = bitmap.Height();
  }
  PointOutputAtBitmap(bitmap, config.output);
  // A picture smaller than one step has no progress point of its own.
  fw::CheckTimeLimit();
  const std::unique_ptr<WebPIDecoder, IDecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  size_t fed = 0;
  for (;;) {
    fed = std::min(input.size, fed + kBytesPerStep);
    const VP8StatusCode status = WebPIUpdate(decoder.get(), input.data, fed);
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_SUSPENDED || fed == input.size) FailWith(status);
    // Also the time limit's progress point.
    source.ForwardProgress(static_cast<double>(fed) / static_cast<double>(input.size));
  }
  // With the rows written in place, anything but the bitmap's own size would mean they went
  // elsewhere; the library checks its output against the buffer, this holds it to that.
  if (config.output.width != bitmap.Width() || config.output.height != bitmap.Height()) {
    ReportFailureF(ERR_INTERNAL, "WebP output of %d x %d does not fit the bitmap.",
                   config.output.width, config.output.height);
  }
}

// An animation's first frame as the library composes it on its canvas: transparent where the
// frame does not cover it. The canvas stays with the decoder.
class FirstFrame {
 public:
  explicit FirstFrame(const Input& input) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
      ReportFailure(ERR_INTERNAL, "WebP library mismatch.");
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{input.data, input.size};
    m_decoder.reset(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!m_decoder || !WebPAnimDecoderGetInfo(m_decoder.get(), &info)) {
      FailWith(VP8_STATUS_BITSTREAM_ERROR);
    }
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(m_decoder.get(), &m_canvas, &timestamp) || m_canvas == nullptr) {
      FailWith(VP8_STATUS_BITSTREAM_ERROR);
    }
    m_width = info.canvas_width;
    m_height = info.canvas_height;
  }

  bool AnyTransparentPixel() const {
    const size_t pixels = size_t{m_width} * m_height;
    for (size_t i = 0; i < pixels; ++i) {
      if (m_canvas[4 * i + 3] != 255) return true;
    }
    return false;
  }

  void CopyTo(CImageBitmap& bitmap) const {
    // The bitmap was made from the same header's canvas; the copy relies on it.
    if (m_width != static_cast<uint32_t>(bitmap.Width()) ||
        m_height != static_cast<uint32_t>(bitmap.Height())) {
      ReportFailure(ERR_INTERNAL, "WebP canvas does not fit the bitmap.");
    }
    const size_t rowBytes = 4 * size_t{m_width};
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      std::memcpy(bitmap.Row(y), m_canvas + rowBytes * static_cast<size_t>(y), rowBytes);
    }
  }

 private:
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> m_decoder;
  uint8_t* m_canvas = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
};

int64_t CeilQuotient(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

}  // namespace

int CWebPDecoder::WebPReduction(fw::PictureSize stored, fw::PictureSize box, int orientation) {
  if (stored.width < 1 || stored.height < 1) return 1;
  const fw::PictureSize fitted = fw::FittedStoredSize(stored, orientation, box);
  const int64_t neededWidth = 2 * int64_t{fitted.width};
  const int64_t neededHeight = 2 * int64_t{fitted.height};
  int reduction = 1;
  // WebP sides are at most 16383 pixels, so the loop ends long before the reduction could
  // overflow.
  while (reduction < (1 << 14) && CeilQuotient(stored.width, 2 * reduction) >= neededWidth &&
         CeilQuotient(stored.height, 2 * reduction) >= neededHeight) {
    reduction *= 2;
  }
  return reduction;
}

bool CWebPDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  width = height = 0;
  const Input input = InputOf(source);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(input.data, input.size, &features) != VP8_STATUS_OK) return false;
  if (features.width < 1 || features.height < 1) return false;
  width = features.width;
  height = features.height;
  return true;
}

void CWebPDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& /*auxiliary*/, int& bpp,
                              CDataSource& source) {
  m_fullSize = {};
  m_reduction = 1;
  m_orientation = 1;
  const Input input = InputOf(source);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(input.data, input.size, &features);
  if (status != VP8_STATUS_OK) FailWith(status);
  Trace(2, "WebP picture %d x %d, %s%s%s.\n", features.width, features.height,
        features.format == 1   ? "lossy"
        : features.format == 2 ? "lossless"
                               : "mixed",
        features.has_alpha ? ", with alpha" : "", features.has_animation ? ", animated" : "");
  // The library's headers hold sides of 1 to 16384; the limit comes before any allocation.
  if (features.width < 1 || features.height < 1) FailWith(VP8_STATUS_BITSTREAM_ERROR);
  if (!fw::WithinPixelLimit(features.width, features.height)) fw::ReportImageTooLarge();
  m_fullSize = {features.width, features.height};

  const bool animated = features.has_animation != 0;
  const bool thumbnail = m_thumbnailBox.width >= 1 && m_thumbnailBox.height >= 1;
  Metadata metadata = ReadMetadata(input, thumbnail);
  m_orientation = metadata.orientation;
  if (m_orientation != 1) Trace(2, "WebP picture has EXIF orientation %d.\n", m_orientation);
  // The animation decoder has no scaling of its own: its frames are composed at full size.
  if (thumbnail && !animated) {
    m_reduction = WebPReduction(m_fullSize, m_thumbnailBox, m_orientation);
  }
  const auto width = static_cast<int32_t>(CeilQuotient(features.width, m_reduction));
  const auto height = static_cast<int32_t>(CeilQuotient(features.height, m_reduction));

  const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
  uint64_t libraryBytes = kRowBytesPerColumn * uint64_t(features.width);
  if (animated) {
    libraryBytes += kAnimationBytesPerPixel * pixels;
  } else if (features.format != 1) {  // lossless, or not known before the data is read
    libraryBytes += kLosslessBytesPerPixel * pixels;
  } else if (features.has_alpha) {
    libraryBytes += kAlphaBytesPerPixel * pixels;
  }
  fw::RequireMemory(libraryBytes +
                    uint64_t(height) * uint64_t(CImageBitmap::PixelBytes(width, 32)));

  if (animated) {
    // One call decodes the whole frame: the time limit is looked at around it.
    fw::CheckTimeLimit();
    const FirstFrame frame(input);
    fw::CheckTimeLimit();
    // Where the first frame leaves the canvas uncovered it is transparent, also in a file that
    // does not declare alpha.
    bitmap.Create(width, height, 32, features.has_alpha != 0 || frame.AnyTransparentPixel());
    fw::BitmapLock lock(bitmap, false, true);
    frame.CopyTo(bitmap);
  } else {
    bitmap.Create(width, height, 32, features.has_alpha != 0);
    fw::BitmapLock lock(bitmap, false, true);
    DecodeStill(input, bitmap, m_reduction > 1, source);
  }
  bpp = 32;
  // Kept on the terms every decoder's profile is: within the size cap and usable by Little CMS.
  bitmap.SetColorProfile(
      fw::UsableColorProfile(std::move(metadata.profile), fw::ProfileSpace::kRgb));
  Trace(3, "Decoding finished.\n");
}
