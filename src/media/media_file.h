#pragma once

#include <cstdint>
#include <string>

#include "core/heap_block.h"
#include "media/av_handles.h"

namespace fw {

// One media file opened through FFmpeg, with a decoder for one of its streams: the common ground
// of the four media services. Finds the frame shown at a time (seek to the key frame before it,
// decode forward) and converts frames to packed 32-bit bottom-up DIBs. Nothing here throws.
class MediaFile {
 public:
  // Opens the file; demuxer names only that demuxer ("avi", "mov"), null lets FFmpeg guess.
  // Returns 0 or a negative FFmpeg error.
  int Open(const char* name, const char* demuxer);

  bool IsOpen() const { return m_format != nullptr; }
  AVFormatContext* Format() const { return m_format.get(); }
  // Index of the index-th stream of that type, or -1.
  int FindStream(AVMediaType type, int index = 0) const;
  // Whether the demuxer is FFmpeg's QuickTime/MP4 one.
  bool IsQuickTimeDemuxer() const;

  // Makes a decoder for the stream; 0 or a negative FFmpeg error.
  int OpenDecoder(int streamIndex);
  int DecodedStream() const { return m_stream; }
  AVStream* Stream() const;

  // The frame shown at pts (in the stream's time base): the last frame starting at or before it,
  // or the first frame when pts lies before every frame. Null when nothing can be decoded.
  // The frame stays valid until the next call.
  const AVFrame* FrameAt(int64_t pts);

  // The frame converted to a packed DIB of width x height (scaled when they differ from the
  // frame's): 40-byte header, 32-bit rows bottom row first. Empty when the size is above the
  // pixel limit or the conversion fails.
  HeapBlock ToPackedDib(const AVFrame& frame, int32_t width, int32_t height);

  // The stream's first timestamp (0 when unknown).
  int64_t StartPts() const;
  // The stream's duration in its time base, from the stream or else the container; -1 unknown.
  int64_t DurationPts() const;
  // Container duration in seconds, or -1.
  double DurationSeconds() const;

 private:
  bool SeekTo(int64_t pts);
  // Decodes the next frame into m_next; false at the end or on an error.
  bool DecodeNext();

  AvFormatPtr m_format;
  AvCodecPtr m_codec;
  AvPacketPtr m_packet;
  AvFramePtr m_shown;  // the frame FrameAt answered
  AvFramePtr m_next;   // the frame decoded after it (the decoder runs one frame ahead)
  bool m_nextValid = false;
  bool m_draining = false;
  int m_stream = -1;
  SwsPtr m_scaler;
};

}  // namespace fw
