/*
 * Deleters and unique_ptr aliases that bind each FFmpeg object to its library's release call, so
 * that any scope exit, including an exception, frees the context, frame, packet or scaler.
 */
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace fw {

// Owners for FFmpeg objects, so that every path out of our code frees what it opened.
struct AvFormatCloser {
  // The close and free calls take the pointer's address and null only this local copy, which is
  // harmless because unique_ptr clears its own pointer after calling the deleter.
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AvCodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFreer {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using AvFormatPtr = std::unique_ptr<AVFormatContext, AvFormatCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

}  // namespace fw
