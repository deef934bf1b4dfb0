/*
 * Implements a filter graph over one media file without real playback. RenderFile opens the file,
 * picks its video and audio streams, and caches size, frame rate, duration and seekability; the
 * other queries answer from that cache. Positions are stored in media time and converted to and
 * from the current time format at each set or get, so SetTimeFormat changes only how values read
 * back. Run and Pause just record the state, and GetCurrentImage decodes the frame at the stored
 * position and returns it as a packed DIB.
 */
#include <cstring>
#include <memory>

#include "bitmap/dib_header.h"
#include "core/checked_math.h"
#include "core/pixel_limit.h"
#include "media/ffmpeg_services.h"
#include "media/media_file.h"

namespace fw {
namespace {

// A "graph" that plays one file: positions are kept in 100-ns media time; the frame time format
// counts frames of the video stream's constant rate.
class FfmpegFilterGraph final : public FilterGraph {
 public:
  MediaResult RenderFile(const char* name) override {
    // A failed open leaves m_rendered false, so HasFilter and HasInterface then report nothing.
    if (const int result = m_file.Open(name, nullptr); result < 0) return MediaResultFromAv(result);
    m_video = m_file.FindStream(AVMEDIA_TYPE_VIDEO);
    m_audio = m_file.FindStream(AVMEDIA_TYPE_AUDIO);
    if (m_video < 0 && m_audio < 0) return kMediaFail;
    if (m_video >= 0) {
      if (const int result = m_file.OpenDecoder(m_video); result < 0) {
        return MediaResultFromAv(result);
      }
      const AVStream* stream = m_file.Stream();
      m_width = stream->codecpar->width;
      m_height = stream->codecpar->height;
      m_frameRate = stream->avg_frame_rate;
      // Frame time format is allowed only for a constant rate: both rates equal with a positive
      // numerator and denominator, e.g. avg 25/1 and r 25/1; a variable-rate file stays in media
      // time only.
      m_constantRate = m_frameRate.num > 0 && m_frameRate.den > 0 &&
                       av_cmp_q(stream->avg_frame_rate, stream->r_frame_rate) == 0;
    }
    const double seconds = m_file.DurationSeconds();
    // An unknown (negative) duration becomes -1. That makes GetAvailable and GetDuration fail and,
    // through m_seekable, SetPositions as well.
    m_duration = seconds >= 0 ? static_cast<int64_t>(seconds * kMediaTimeUnits) : -1;
    const AVIOContext* io = m_file.Format()->pb;
    m_seekable = io != nullptr && (io->seekable & AVIO_SEEKABLE_NORMAL) && m_duration >= 0;
    m_rendered = true;
    return kMediaOk;
  }

  bool HasFilter(const char* name) override {
    if (!m_rendered || name == nullptr) return false;
    if (std::strcmp(name, "Video Renderer") == 0) return m_video >= 0;
    if (std::strcmp(name, "Default DirectSound Device") == 0) return m_audio >= 0;
    return false;
  }

  bool HasInterface(GraphInterface which) override {
    if (!m_rendered) return false;
    switch (which) {
      case GraphInterface::BasicAudio:
        return m_audio >= 0;
      case GraphInterface::VideoWindow:
      case GraphInterface::BasicVideo:
        return m_video >= 0;
      case GraphInterface::MediaControl:
      case GraphInterface::MediaSeeking:
        return true;
    }
    return false;
  }

  MediaResult Run() override {
    m_state = kStateRunning;
    return kMediaOk;
  }
  MediaResult Pause() override {
    m_state = kStatePaused;
    return kMediaOk;
  }
  MediaResult GetState(int32_t, int32_t& state) override {
    state = m_state;
    return kMediaOk;
  }

  MediaResult CheckCapabilities(uint32_t capabilities) override {
    if ((capabilities & ~kGraphSeekingAll) != 0) return kMediaFalse;
    return m_seekable ? kMediaOk : kMediaFalse;
  }

  MediaResult IsFormatSupported(GraphTimeFormat format) override {
    // Parsed as (MediaTime || m_constantRate) ? ok : fail, so frames are offered only when the
    // rate is constant.
    return format == GraphTimeFormat::MediaTime || m_constantRate ? kMediaOk : kMediaFail;
  }

  MediaResult SetTimeFormat(GraphTimeFormat format) override {
    if (IsFormatSupported(format) < 0) return kMediaFail;
    m_format = format;
    return kMediaOk;
  }

  MediaResult SetPositions(int64_t current, int64_t stop) override {
    if (!m_seekable) return kMediaFail;
    // Values are read in the format current at this call and kept as media time; after a format
    // change, GetPositions reports them converted to the new format.
    m_position = ToMediaTime(current);
    m_stop = ToMediaTime(stop);
    return kMediaOk;
  }

  MediaResult GetPositions(int64_t& current, int64_t& stop) override {
    current = FromMediaTime(m_position);
    stop = FromMediaTime(m_stop);
    return kMediaOk;
  }

  MediaResult GetAvailable(int64_t& earliest, int64_t& latest) override {
    if (m_duration < 0) return kMediaFail;
    earliest = 0;
    latest = FromMediaTime(m_duration);
    return kMediaOk;
  }

  MediaResult GetDuration(int64_t& duration) override {
    if (m_duration < 0) return kMediaFail;
    duration = FromMediaTime(m_duration);
    return kMediaOk;
  }

  MediaResult GetRate(double& rate) override {
    rate = 1.0;
    return kMediaOk;
  }

  MediaResult GetVideoSize(int32_t& width, int32_t& height) override {
    if (m_video < 0 || m_width <= 0 || m_height <= 0) return kMediaFail;
    width = m_width;
    height = m_height;
    return kMediaOk;
  }

  MediaResult GetCurrentImage(int32_t& size, uint8_t* buffer) override {
    const int64_t needed = ImageBytes();
    if (needed <= 0) return kMediaFail;
    if (buffer == nullptr) {
      // Size query: the caller allocates this many bytes and calls again with the buffer.
      size = static_cast<int32_t>(needed);
      return kMediaOk;
    }
    if (size < needed) return kMediaFail;
    const AVStream* stream = m_file.Stream();
    // Media time becomes stream ticks counted from the first frame: with a 1/90000 time base, a
    // position of 10000000 (1 s) maps to StartPts() + 90000.
    const int64_t pts = m_file.StartPts() +
                        av_rescale_q(m_position, AVRational{1, kMediaTimeUnits}, stream->time_base);
    const AVFrame* frame = m_file.FrameAt(pts);
    if (frame == nullptr) return kMediaFail;
    const HeapBlock dib = m_file.ToPackedDib(*frame, m_width, m_height);
    // The DIB must be exactly the size announced by the size query, or nothing is copied.
    if (dib.empty() || static_cast<int64_t>(dib.size()) != needed) return kMediaFail;
    std::memcpy(buffer, dib.data(), dib.size());
    return kMediaOk;
  }

 private:
  // Header plus 32-bit rows; 0 when there is no picture or it would pass the pixel limit.
  int64_t ImageBytes() const {
    if (m_video < 0 || m_width <= 0 || m_height <= 0) return 0;
    const auto pixels = CheckedMul<int64_t>(m_width, m_height);
    // The bound keeps pixels * 4 plus the 40-byte header within int32, since GetCurrentImage
    // reports the size as int32_t; e.g. 640x480 gives 307200 * 4 + 40 = 1228840.
    if (!pixels || !WithinPixelLimit(*pixels) || *pixels > (INT32_MAX - 40) / 4) return 0;
    return *pixels * 4 + kInfoHeaderSize;
  }

  int64_t ToMediaTime(int64_t value) const {
    if (m_format == GraphTimeFormat::MediaTime) return value;
    // Frames become 100-ns units by multiplying by seconds per frame: at 25/1, 50 frames is 2 s,
    // i.e. 20000000.
    return av_rescale_q(value, av_inv_q(m_frameRate), AVRational{1, kMediaTimeUnits});
  }

  int64_t FromMediaTime(int64_t value) const {
    if (m_format == GraphTimeFormat::MediaTime) return value;
    // Rounding down reports the frame that contains the time: at 25 fps, 19999999 is frame 49 and
    // 20000000 is frame 50.
    return av_rescale_q_rnd(value, AVRational{1, kMediaTimeUnits}, av_inv_q(m_frameRate),
                            AV_ROUND_DOWN);
  }

  MediaFile m_file;
  bool m_rendered = false;
  int m_video = -1;
  int m_audio = -1;
  int32_t m_width = 0;
  int32_t m_height = 0;
  AVRational m_frameRate{0, 1};
  bool m_constantRate = false;
  bool m_seekable = false;
  int64_t m_duration = -1;  // media time
  int64_t m_position = 0;   // media time
  // Kept in media time as well; only GetPositions reads it back.
  int64_t m_stop = 0;
  int32_t m_state = kStateStopped;
  GraphTimeFormat m_format = GraphTimeFormat::MediaTime;
};

class FfmpegFilterGraphService final : public FilterGraphService {
 public:
  std::unique_ptr<FilterGraph> CreateGraph() override {
    return std::make_unique<FfmpegFilterGraph>();
  }
};

}  // namespace

std::unique_ptr<FilterGraphService> MakeFfmpegFilterGraphService() {
  return std::make_unique<FfmpegFilterGraphService>();
}

}  // namespace fw
