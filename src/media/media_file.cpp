#include "media/media_file.h"

#include <utility>

#include "bitmap/dib_header.h"
#include "core/checked_math.h"
#include "core/pixel_limit.h"
#include "core/settings.h"

namespace fw {
namespace {

// The demuxers of self-contained audio and video files.
constexpr const char kContainerDemuxers[] =
    "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpeg,mpegts,mpegvideo,m4v,h264,hevc,flv,asf,ogg,"
    "wav,w64,aiff,au,caf,mp3,aac,ac3,eac3,flac,wv,ape,amr,nut,mxf,dv,rm,ivf,yuv4mpegpipe";

// Further than this ahead of the current frame, seeking to a key frame beats decoding forward.
constexpr double kDecodeAheadSeconds = 1.0;

int64_t FrameTime(const AVFrame& frame) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

}  // namespace

int MediaFile::Open(const char* name, const char* demuxer) {
  m_format.reset();
  if (name == nullptr || *name == '\0') return AVERROR(EINVAL);
  const AVInputFormat* format = nullptr;
  if (demuxer != nullptr) {
    format = av_find_input_format(demuxer);
    if (format == nullptr) return AVERROR_DEMUXER_NOT_FOUND;
  }
  // File names come from scripts and files from anyone: the name is a local file and nothing
  // else (no URL, no protocol prefix), and only plain container demuxers are used, none that
  // follows references to other files or addresses (playlists, concatenation lists, image
  // sequences).
  const std::string path = std::string("file:") + name;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kContainerDemuxers, 0);
  AVFormatContext* context = nullptr;
  int result = avformat_open_input(&context, path.c_str(), format, &options);
  av_dict_free(&options);
  if (result < 0) return result;  // FFmpeg freed the context
  m_format.reset(context);
  result = avformat_find_stream_info(context, nullptr);
  if (result < 0) {
    m_format.reset();
    return result;
  }
  return 0;
}

int MediaFile::FindStream(AVMediaType type, int index) const {
  if (!m_format) return -1;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    const AVStream* stream = m_format->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    // Cover art travels as a one-picture video stream; it is no video.
    if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    if (index-- == 0) return static_cast<int>(i);
  }
  return -1;
}

bool MediaFile::IsQuickTimeDemuxer() const {
  return m_format && std::string(m_format->iformat->name).find("mov") != std::string::npos;
}

AVStream* MediaFile::Stream() const {
  return m_format && m_stream >= 0 ? m_format->streams[m_stream] : nullptr;
}

int MediaFile::OpenDecoder(int streamIndex) {
  m_codec.reset();
  m_stream = -1;
  if (!m_format || streamIndex < 0 || streamIndex >= static_cast<int>(m_format->nb_streams)) {
    return AVERROR(EINVAL);
  }
  const AVCodecParameters* parameters = m_format->streams[streamIndex]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
  AvCodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec) return AVERROR(ENOMEM);
  int result = avcodec_parameters_to_context(codec.get(), parameters);
  if (result < 0) return result;
  codec->pkt_timebase = m_format->streams[streamIndex]->time_base;
  // Decoding stays on the calling thread: the library starts no threads of its own.
  codec->thread_count = 1;
  // The decoder refuses pictures beyond the pixel limit before it allocates them.
  codec->max_pixels = GetSettings().maxPixels;
  result = avcodec_open2(codec.get(), decoder, nullptr);
  if (result < 0) return result;
  m_packet.reset(av_packet_alloc());
  m_shown.reset(av_frame_alloc());
  m_next.reset(av_frame_alloc());
  if (!m_packet || !m_shown || !m_next) return AVERROR(ENOMEM);
  m_codec = std::move(codec);
  m_stream = streamIndex;
  m_nextValid = false;
  m_draining = false;
  av_frame_unref(m_shown.get());
  return 0;
}

int64_t MediaFile::StartPts() const {
  const AVStream* stream = Stream();
  return stream != nullptr && stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

int64_t MediaFile::DurationPts() const {
  const AVStream* stream = Stream();
  if (stream == nullptr) return -1;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration;
  if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
    return av_rescale_q(m_format->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
  }
  return -1;
}

double MediaFile::DurationSeconds() const {
  if (!m_format || m_format->duration == AV_NOPTS_VALUE || m_format->duration < 0) return -1.0;
  return static_cast<double>(m_format->duration) / AV_TIME_BASE;
}

bool MediaFile::SeekTo(int64_t pts) {
  if (av_seek_frame(m_format.get(), m_stream, pts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(m_codec.get());
  av_frame_unref(m_shown.get());
  av_frame_unref(m_next.get());
  m_nextValid = false;
  m_draining = false;
  return true;
}

bool MediaFile::DecodeNext() {
  for (;;) {
    const int received = avcodec_receive_frame(m_codec.get(), m_next.get());
    if (received == 0) return m_nextValid = true;
    if (received != AVERROR(EAGAIN) || m_draining) return false;
    // Feed the next packet of our stream; at the end of the input, drain the decoder.
    for (;;) {
      if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
        avcodec_send_packet(m_codec.get(), nullptr);
        m_draining = true;
        break;
      }
      const bool ours = m_packet->stream_index == m_stream;
      // A damaged packet is skipped: the decoder reports it and stays usable.
      const bool sent = ours && avcodec_send_packet(m_codec.get(), m_packet.get()) >= 0;
      av_packet_unref(m_packet.get());
      if (sent) break;
    }
  }
}

const AVFrame* MediaFile::FrameAt(int64_t pts) {
  if (!m_codec) return nullptr;
  const bool haveShown = m_shown->buf[0] != nullptr;
  const int64_t current = haveShown ? FrameTime(*m_shown) : StartPts();
  const AVStream* stream = Stream();
  const int64_t ahead = av_rescale_q(static_cast<int64_t>(kDecodeAheadSeconds * AV_TIME_BASE),
                                     AVRational{1, AV_TIME_BASE}, stream->time_base);
  const bool fresh = !haveShown && !m_nextValid && !m_draining;
  if ((haveShown && pts < current) || pts - current > ahead || (!fresh && !haveShown)) {
    // Going back needs a seek; so does an exhausted decoder. A fresh file just decodes on when
    // it cannot seek.
    if (!SeekTo(pts) && !fresh) return nullptr;
  }
  for (;;) {
    if (!m_nextValid && !DecodeNext()) break;
    const bool shownValid = m_shown->buf[0] != nullptr;
    if (shownValid && FrameTime(*m_next) > pts) break;
    std::swap(m_shown, m_next);
    av_frame_unref(m_next.get());
    m_nextValid = false;
    if (FrameTime(*m_shown) >= pts) break;
  }
  return m_shown->buf[0] != nullptr ? m_shown.get() : nullptr;
}

HeapBlock MediaFile::ToPackedDib(const AVFrame& frame, int32_t width, int32_t height) {
  HeapBlock dib;
  if (width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0) return dib;
  const auto pixels = CheckedMul<int64_t>(width, height);
  if (!pixels || !WithinPixelLimit(*pixels)) return dib;
  const auto rowBytes = CheckedMul<int64_t>(width, 4);
  const auto bytes = CheckedAdd<int64_t>(*pixels * 4, kInfoHeaderSize);
  if (!rowBytes || !bytes || *rowBytes > INT32_MAX) return dib;
  m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!m_scaler) return dib;
  if (!dib.Allocate(static_cast<size_t>(*bytes))) return dib;
  PutInfoHeader(dib.data(), width, height, 32);
  PutLE32(dib.data() + 20, static_cast<uint32_t>(*pixels * 4));
  // Bottom-up rows: start at the last row and walk backwards.
  uint8_t* last = dib.data() + kInfoHeaderSize + (static_cast<size_t>(height) - 1) * *rowBytes;
  uint8_t* destination[4] = {last, nullptr, nullptr, nullptr};
  const int strides[4] = {-static_cast<int>(*rowBytes), 0, 0, 0};
  if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, destination,
                strides) != height) {
    dib.Release();
  }
  return dib;
}

}  // namespace fw
