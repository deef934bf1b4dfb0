/*
 * Stands in for QuickTime movies using FFmpeg. OpenMovie opens a file with the mov demuxer,
 * requires a video stream with a usable display size and an opened decoder, and wraps the file in
 * FfmpegQtMovie. The movie converts times given in its time scale into stream timestamps, decodes
 * the frame there and returns it as an FfmpegQtPicture holding a DIB at the display bounds.
 * FfmpegCanPlayQuickTime tells whether this path can work at all.
 */
#include <cstdio>
#include <memory>

#include "media/ffmpeg_services.h"
#include "media/media_file.h"

namespace fw {
namespace {

class FfmpegQtPicture final : public QtPicture {
 public:
  explicit FfmpegQtPicture(HeapBlock dib) : m_dib(std::move(dib)) {}
  // Moves the block out, so the caller owns the DIB and the picture no longer holds it.
  HeapBlock ToPackedDib() override { return std::move(m_dib); }

 private:
  HeapBlock m_dib;
};

// A movie's time is counted in its video track's time base, which the QuickTime demuxer takes
// from the track's time scale.
class FfmpegQtMovie final : public QtMovie {
 public:
  // Takes an opened file whose video decoder is ready; bounds are the display size.
  FfmpegQtMovie(std::unique_ptr<MediaFile> file, QtRect bounds)
      : m_file(std::move(file)), m_bounds(bounds) {}

  MediaResult GetNaturalBounds(QtRect& bounds) override {
    bounds = m_bounds;
    return kMediaOk;
  }

  int32_t TimeScale() override {
    const AVRational base = m_file->Stream()->time_base;
    if (base.num <= 0 || base.den <= 0) return 0;
    // The time scale is the denominator per unit of numerator: 1/600 gives 600, 2/1200 gives 600,
    // and 3/1000 truncates to 333. A base that is not positive gives 0.
    return base.num == 1 ? base.den : static_cast<int32_t>(base.den / base.num);
  }

  int32_t Duration() override {
    const int64_t duration = av_rescale_q(m_file->DurationPts(), m_file->Stream()->time_base,
                                          AVRational{1, TimeScale() > 0 ? TimeScale() : 1});
    return duration < 0 ? 0 : duration > INT32_MAX ? INT32_MAX : static_cast<int32_t>(duration);
  }

  int32_t TrackCount() override { return static_cast<int32_t>(m_file->Format()->nb_streams); }

  bool HasMpegTrack() override {
    const AVFormatContext* format = m_file->Format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVCodecID codec = format->streams[i]->codecpar->codec_id;
      if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) return true;
    }
    return false;
  }

  std::unique_ptr<QtPicture> GetMoviePict(int32_t time) override {
    if (time < 0 || TimeScale() <= 0) return nullptr;
    const int64_t pts = m_file->StartPts() +
                        av_rescale_q(time, AVRational{1, TimeScale()}, m_file->Stream()->time_base);
    return PictureOf(m_file->FrameAt(pts));
  }

  std::unique_ptr<QtPicture> GetMoviePosterPict() override {
    // The poster is the frame at the start timestamp.
    return PictureOf(m_file->FrameAt(m_file->StartPts()));
  }

 private:
  std::unique_ptr<QtPicture> PictureOf(const AVFrame* frame) {
    if (frame == nullptr) return nullptr;
    // The DIB is made at the display size: width from right minus left, height from bottom minus
    // top.
    return std::make_unique<FfmpegQtPicture>(m_file->ToPackedDib(
        *frame, m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top));
  }

  std::unique_ptr<MediaFile> m_file;
  QtRect m_bounds;
};

// The display size: the coded size stretched by the sample aspect ratio.
bool DisplayBounds(const AVStream& stream, QtRect& bounds) {
  int64_t width = stream.codecpar->width;
  const int64_t height = stream.codecpar->height;
  const AVRational aspect = stream.sample_aspect_ratio.num > 0
                                ? stream.sample_aspect_ratio
                                : stream.codecpar->sample_aspect_ratio;
  // Only the width is stretched: 720x576 with aspect 16/15 becomes 768x576.
  if (aspect.num > 0 && aspect.den > 0) width = av_rescale(width, aspect.num, aspect.den);
  // Both sizes must fit the 16-bit rectangle fields.
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return false;
  bounds = QtRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  return true;
}

class FfmpegQuickTimeService final : public QuickTimeService {
 public:
  int OpenMovie(const char* name, std::unique_ptr<QtMovie>& movie) override {
    movie.reset();
    // Codes: 1 for an empty name, 2 when the file cannot be opened for reading, and 3 when FFmpeg
    // cannot play it. The movie stays null on any failure.
    if (name == nullptr || *name == '\0') return 1;
    if (std::FILE* file = std::fopen(name, "rb")) {
      std::fclose(file);
    } else {
      return 2;
    }
    auto media = std::make_unique<MediaFile>();
    if (media->Open(name, "mov") < 0) return 3;
    const int video = media->FindStream(AVMEDIA_TYPE_VIDEO);
    QtRect bounds;
    if (video < 0 || !DisplayBounds(*media->Format()->streams[video], bounds) ||
        media->OpenDecoder(video) < 0) {
      return 3;
    }
    movie = std::make_unique<FfmpegQtMovie>(std::move(media), bounds);
    return 0;
  }
};

}  // namespace

std::unique_ptr<QuickTimeService> MakeFfmpegQuickTimeService() {
  return std::make_unique<FfmpegQuickTimeService>();
}

bool FfmpegCanPlayQuickTime() {
  // Both the mov demuxer and at least one video decoder must be present.
  if (av_find_input_format("mov") == nullptr) return false;
  void* state = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&state)) {
    if (codec->type == AVMEDIA_TYPE_VIDEO && av_codec_is_decoder(codec)) return true;
  }
  return false;
}

}  // namespace fw
