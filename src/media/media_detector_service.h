#pragma once

#include <cstdint>
#include <memory>

#include "media/media_result.h"

namespace fw {

// Stands for the media detector (MediaDet): enumerates a file's streams as FFmpeg sees them and
// measures them. Video streams of FFmpeg video codecs count, except those only QuickTime decodes
// (rpza, smc, qtrle, and Motion-JPEG inside a QuickTime file), which carry quickTimeOnly; audio
// streams are WAVEFORMATEX streams.

// The stream media type's format block kind (FORMAT_* of the platform).
enum class MediaFormatType { None, VideoInfo, VideoInfo2, MpegVideo, Mpeg2Video, WaveFormatEx };

struct StreamMediaType {
  MediaFormatType formatType = MediaFormatType::None;
  bool quickTimeOnly = false;  // the subtype is one of the QuickTime-only ones
  int32_t biWidth = 0;         // video: the BITMAPINFOHEADER inside the format block
  int32_t biHeight = 0;
  uint32_t nAvgBytesPerSec = 0;  // audio: WAVEFORMATEX
};

class MediaDetector {
 public:
  virtual ~MediaDetector() = default;
  virtual MediaResult PutFilename(const char* name) = 0;
  virtual MediaResult GetOutputStreams(int32_t& count) = 0;
  virtual MediaResult PutCurrentStream(int32_t index) = 0;  // stream 0 is current at first
  virtual MediaResult GetStreamMediaType(StreamMediaType& type) = 0;
  virtual MediaResult GetStreamLength(double& seconds) = 0;
  virtual MediaResult GetFrameRate(double& framesPerSecond) = 0;
};

class MediaDetectorService {
 public:
  virtual ~MediaDetectorService() = default;
  // CoCreateInstance(CLSID_MediaDet); null when none can be made.
  virtual std::unique_ptr<MediaDetector> Create() = 0;
};

}  // namespace fw
