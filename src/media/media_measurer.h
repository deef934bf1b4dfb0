#pragma once

#include <cstdint>

namespace fw {

// The video and audio measurements that CAutoDecoder::ReadFileInfo uses for files it classified
// as video or audio. The measuring object (the InfoRetriever) supplies them; without one, media
// files measure as 0. probeFlags are the PATH_* bits the classification just set.
class MediaMeasurer {
 public:
  virtual ~MediaMeasurer() = default;
  // frameRate is what the BitRate property reports for a video. True when anything was measured.
  virtual bool GetVideoInfo(const char* name, uint32_t probeFlags, int32_t& width, int32_t& height,
                            double& duration, int32_t& frameRate) = 0;
  virtual bool GetAudioInfo(const char* name, uint32_t probeFlags, double& duration,
                            int32_t& bitRate) = 0;
};

}  // namespace fw
