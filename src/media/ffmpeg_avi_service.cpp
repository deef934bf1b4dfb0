/*
 * Provides the AVI service over FFmpeg through MediaFile, opened with the avi demuxer. One
 * MediaFile is shared by the file, each stream and each decompressor, so it stays alive while any
 * of them is still held. Calls go OpenFile, then GetStream, then GetFrameOpen, which opens the
 * decoder, then GetFrame. GetFrame maps a sample index to a timestamp, fetches that frame and
 * converts it to a packed DIB. The DIB is kept in a block of its own until the next GetFrame or
 * End.
 */
#include <memory>

#include "bitmap/dib_header.h"
#include "media/ffmpeg_services.h"
#include "media/media_file.h"

namespace fw {
namespace {

// Samples of a video stream are its frames; the AVI demuxer's time base is the stream's
// scale / rate, so sample n has the timestamp start + n.
class FfmpegAviDecompressor final : public AviFrameDecompressor {
 public:
  FfmpegAviDecompressor(std::shared_ptr<MediaFile> file, int32_t start, int32_t length,
                        int32_t width, int32_t height)
      : m_file(std::move(file)),
        m_start(start),
        m_length(length),
        m_width(width),
        m_height(height) {}

  // Frames are fetched on demand in GetFrame, so the range and rate are ignored and this always
  // succeeds.
  MediaResult Begin(int32_t, int32_t, int32_t) override { return kMediaOk; }

  const uint8_t* GetFrame(int32_t position, size_t& size) override {
    size = 0;
    // Freeing the last frame first ends the previous pointer's life, as the interface allows.
    // Every failure below then returns null with size 0.
    m_frame.Release();
    if (position < m_start || position - m_start >= m_length) return nullptr;
    // Sample n is the frame at StartPts + n: with StartPts 1000, position 5 asks for pts 1005.
    const AVFrame* frame = m_file->FrameAt(m_file->StartPts() + (position - m_start));
    if (frame == nullptr) return nullptr;
    m_frame = m_file->ToPackedDib(*frame, m_width, m_height);
    size = m_frame.size();
    // An empty conversion counts as no frame.
    return m_frame.empty() ? nullptr : m_frame.data();
  }

  void End() override { m_frame.Release(); }

 private:
  std::shared_ptr<MediaFile> m_file;
  int32_t m_start;
  int32_t m_length;
  int32_t m_width;
  int32_t m_height;
  HeapBlock m_frame;
};

// Saturates instead of wrapping: 5,000,000,000 becomes INT32_MAX.
int32_t ClampToInt32(int64_t value) {
  return value > INT32_MAX   ? INT32_MAX
         : value < INT32_MIN ? INT32_MIN
                             : static_cast<int32_t>(value);
}

class FfmpegAviStream final : public AviStream {
 public:
  FfmpegAviStream(std::shared_ptr<MediaFile> file, int index)
      : m_file(std::move(file)), m_index(index) {
    const AVStream* stream = m_file->Format()->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    m_video = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
    if (m_video) {
      // The time base inverted: 1/25 gives rate 25, scale 1, hence 25 frames per second.
      m_rate = stream->time_base.den;
      m_scale = stream->time_base.num;
      // The frame count, else the duration in time-base units (one per frame for this demuxer),
      // else 0.
      m_length = stream->nb_frames > 0  ? stream->nb_frames
                 : stream->duration > 0 ? stream->duration
                                        : 0;
    } else {
      m_rate = parameters->sample_rate;
      m_scale = 1;
      if (stream->duration > 0) {
        // Rescales from the time base to 1/rate, for example 90000 ticks of 1/90000 at 44100 Hz
        // give 44100 samples. A rate of 0 is replaced by 1 so that no division by zero occurs.
        m_length = av_rescale_q(stream->duration, stream->time_base,
                                AVRational{1, m_rate > 0 ? m_rate : 1});
      } else if (m_file->DurationSeconds() > 0) {
        m_length = static_cast<int64_t>(m_file->DurationSeconds() * m_rate);
      }
    }
  }

  int32_t Start() override { return 0; }
  // Start is always 0, so Length is also the end index.
  int32_t Length() override { return ClampToInt32(m_length); }

  int32_t TimeToSample(int32_t milliseconds) override {
    if (m_rate <= 0 || m_scale <= 0) return -1;
    // milliseconds × rate / (scale × 1000): 2000 ms at rate 25, scale 1 gives sample 50. Computed
    // in 64 bits, then clamped.
    return ClampToInt32(int64_t{milliseconds} * m_rate / (int64_t{m_scale} * 1000));
  }

  int32_t SampleToTime(int32_t sample) override {
    if (m_rate <= 0 || m_scale <= 0) return -1;
    // The inverse: sample 50 at rate 25, scale 1 gives 2000 ms.
    return ClampToInt32(int64_t{sample} * m_scale * 1000 / m_rate);
  }

  int32_t SampleSize(int32_t sample) override {
    if (sample < 0 || sample >= m_length) return -1;
    const AVCodecParameters* parameters = m_file->Format()->streams[m_index]->codecpar;
    // Only audio with a fixed block size reports one. Video samples always return -1.
    if (!m_video && parameters->block_align > 0) return parameters->block_align;
    return -1;
  }

  std::unique_ptr<AviFrameDecompressor> GetFrameOpen(const uint8_t* wanted) override {
    if (!m_video || wanted == nullptr) return nullptr;
    const AVCodecParameters* parameters = m_file->Format()->streams[m_index]->codecpar;
    // Width and height sit at offsets 4 and 8 of the info header. A negative (top-down) height
    // never equals the stream's height, so it is refused.
    const int32_t width = static_cast<int32_t>(GetLE32(wanted + 4));
    const int32_t height = static_cast<int32_t>(GetLE32(wanted + 8));
    // Only the stream's own size, as 32-bit uncompressed rows, is offered.
    if (GetLE32(wanted) != kInfoHeaderSize || GetLE16(wanted + 14) != 32 ||
        GetLE32(wanted + 16) != 0 || width != parameters->width || height != parameters->height) {
      return nullptr;
    }
    // The decoder is opened before any decompressor exists, so a codec that cannot be opened
    // yields null here.
    if (m_file->OpenDecoder(m_index) < 0) return nullptr;
    return std::make_unique<FfmpegAviDecompressor>(m_file, Start(), Length(), width, height);
  }

 private:
  std::shared_ptr<MediaFile> m_file;
  int m_index;
  bool m_video = false;
  int32_t m_rate = 0;
  int32_t m_scale = 0;
  int64_t m_length = 0;
};

class FfmpegAviFile final : public AviFile {
 public:
  explicit FfmpegAviFile(std::shared_ptr<MediaFile> file) : m_file(std::move(file)) {}

  std::unique_ptr<AviStream> GetStream(AviStreamType type, int32_t index) override {
    // A negative result means there is no index-th stream of that type.
    const int stream = m_file->FindStream(
        type == AviStreamType::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, index);
    if (stream < 0) return nullptr;
    return std::make_unique<FfmpegAviStream>(m_file, stream);
  }

  MediaResult Info(AviFileInfo& info) override {
    // Cleared first, so a failure leaves every field 0.
    info = AviFileInfo{};
    const int video = m_file->FindStream(AVMEDIA_TYPE_VIDEO);
    // The first video stream wins. Audio is used only when the file has no video.
    const int stream = video >= 0 ? video : m_file->FindStream(AVMEDIA_TYPE_AUDIO);
    if (stream < 0) return kMediaFail;
    const AVStream* chosen = m_file->Format()->streams[stream];
    if (video >= 0) {
      info.dwWidth = static_cast<uint32_t>(chosen->codecpar->width);
      info.dwHeight = static_cast<uint32_t>(chosen->codecpar->height);
      info.dwRate = static_cast<uint32_t>(chosen->time_base.den);
      info.dwScale = static_cast<uint32_t>(chosen->time_base.num);
    } else {
      info.dwRate = static_cast<uint32_t>(chosen->codecpar->sample_rate);
      info.dwScale = 1;
    }
    return kMediaOk;
  }

 private:
  std::shared_ptr<MediaFile> m_file;
};

class FfmpegAviService final : public AviService {
 public:
  std::unique_ptr<AviFile> OpenFile(const char* name) override {
    auto file = std::make_shared<MediaFile>();
    // A negative result means the avi demuxer could not open the file.
    if (file->Open(name, "avi") < 0) return nullptr;
    return std::make_unique<FfmpegAviFile>(std::move(file));
  }

  std::unique_ptr<AviStream> OpenStream(const char* name, AviStreamType type,
                                        int32_t index) override {
    // The temporary file object may go, because the stream holds the MediaFile itself.
    std::unique_ptr<AviFile> file = OpenFile(name);
    return file ? file->GetStream(type, index) : nullptr;
  }
};

}  // namespace

std::unique_ptr<AviService> MakeFfmpegAviService() {
  return std::make_unique<FfmpegAviService>();
}

}  // namespace fw
