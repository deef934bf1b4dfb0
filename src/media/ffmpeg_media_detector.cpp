/*
 * Implements the media detector over one media file. PutFilename opens the file and collects its
 * audio streams, plus its video streams that are not attached pictures. The other calls describe
 * one of these streams, chosen with PutCurrentStream. Stream indexes are positions in that
 * collected list, not container indexes, and each PutFilename empties the list and selects index 0
 * before opening.
 */
#include <memory>
#include <vector>

#include "media/ffmpeg_services.h"
#include "media/media_file.h"

namespace fw {
namespace {

// Codecs that on the platform only QuickTime decodes: such streams do not count as video for
// the detector.
bool QuickTimeOnly(AVCodecID codec, bool quickTimeFile) {
  // MJPEG counts only in files the QuickTime demuxer opened; the three other codecs count in any
  // container.
  return codec == AV_CODEC_ID_RPZA || codec == AV_CODEC_ID_SMC || codec == AV_CODEC_ID_QTRLE ||
         (codec == AV_CODEC_ID_MJPEG && quickTimeFile);
}

class FfmpegMediaDetector final : public MediaDetector {
 public:
  MediaResult PutFilename(const char* name) override {
    // Cleared before the open, so a failed open leaves no streams from an earlier file.
    m_streams.clear();
    m_current = 0;
    if (const int result = m_file.Open(name, nullptr); result < 0) return MediaResultFromAv(result);
    // The detector's output streams are the video and audio streams, in index order.
    const AVFormatContext* format = m_file.Format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVStream* stream = format->streams[i];
      const AVMediaType type = stream->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_AUDIO ||
          (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))) {
        m_streams.push_back(stream);
      }
    }
    return kMediaOk;
  }

  MediaResult GetOutputStreams(int32_t& count) override {
    if (!m_file.IsOpen()) return kMediaFail;
    count = static_cast<int32_t>(m_streams.size());
    return kMediaOk;
  }

  MediaResult PutCurrentStream(int32_t index) override {
    if (index < 0 || index >= static_cast<int32_t>(m_streams.size())) return kMediaFail;
    m_current = index;
    return kMediaOk;
  }

  MediaResult GetStreamMediaType(StreamMediaType& type) override {
    // Reset first, so fields not set below keep their defaults and a failure returns an empty
    // type.
    type = StreamMediaType{};
    const AVStream* stream = Current();
    if (stream == nullptr) return kMediaFail;
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
      type.formatType = parameters->codec_id == AV_CODEC_ID_MPEG1VIDEO ? MediaFormatType::MpegVideo
                        : parameters->codec_id == AV_CODEC_ID_MPEG2VIDEO
                            ? MediaFormatType::Mpeg2Video
                            : MediaFormatType::VideoInfo;
      type.quickTimeOnly = QuickTimeOnly(parameters->codec_id, m_file.IsQuickTimeDemuxer());
      type.biWidth = parameters->width;
      type.biHeight = parameters->height;
    } else {
      type.formatType = MediaFormatType::WaveFormatEx;
      // Average bytes per second comes from the bit rate, or else from sample rate times block
      // align: 44100 Hz with 4-byte blocks gives 176400. A value that is not positive or does not
      // fit 32 bits is reported as 0.
      int64_t bytesPerSecond = parameters->bit_rate / 8;
      if (bytesPerSecond <= 0 && parameters->block_align > 0) {
        bytesPerSecond = int64_t{parameters->sample_rate} * parameters->block_align;
      }
      type.nAvgBytesPerSec = bytesPerSecond > 0 && bytesPerSecond <= UINT32_MAX
                                 ? static_cast<uint32_t>(bytesPerSecond)
                                 : 0;
    }
    return kMediaOk;
  }

  MediaResult GetStreamLength(double& seconds) override {
    const AVStream* stream = Current();
    if (stream == nullptr) return kMediaFail;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      // The stream's own duration is counted in time-base ticks: 900000 ticks at 1/90000 is 10 s.
      // Without one, the container duration stands in.
      seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
      return kMediaOk;
    }
    seconds = m_file.DurationSeconds();
    return seconds >= 0 ? kMediaOk : kMediaFail;
  }

  MediaResult GetFrameRate(double& framesPerSecond) override {
    const AVStream* stream = Current();
    if (stream == nullptr) return kMediaFail;
    // Audio streams and rates with a zero denominator report 0 instead of failing.
    framesPerSecond =
        stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->avg_frame_rate.den > 0
            ? av_q2d(stream->avg_frame_rate)
            : 0.0;
    return kMediaOk;
  }

 private:
  const AVStream* Current() const {
    // Null when the index is outside the list, which each per-stream query turns into a failure.
    return m_current >= 0 && m_current < static_cast<int32_t>(m_streams.size())
               ? m_streams[m_current]
               : nullptr;
  }

  MediaFile m_file;
  std::vector<const AVStream*> m_streams;
  int32_t m_current = 0;
};

class FfmpegMediaDetectorService final : public MediaDetectorService {
 public:
  std::unique_ptr<MediaDetector> Create() override {
    return std::make_unique<FfmpegMediaDetector>();
  }
};

}  // namespace

std::unique_ptr<MediaDetectorService> MakeFfmpegMediaDetectorService() {
  return std::make_unique<FfmpegMediaDetectorService>();
}

}  // namespace fw
