#pragma once

#include <cstdint>

#include "media/media_measurer.h"
#include "media/media_services.h"

namespace fw {

// The InfoRetriever's video and audio measurements: the media services are asked in a fixed order
// (only those whose probe bit the classification set) and their answers merged, so that one
// service can fill in what another could not tell.
class InfoMeasurer final : public MediaMeasurer {
 public:
  // The process-wide media services, taken only when a video or an audio file is measured.
  InfoMeasurer() = default;
  explicit InfoMeasurer(const MediaServices& services) : m_services(&services) {}

  // Width, height, duration (seconds) and frame rate (frames per second, truncated). Values a
  // service cannot tell are 0; true when anything was measured.
  bool GetVideoInfo(const char* name, uint32_t probeFlags, int32_t& width, int32_t& height,
                    double& duration, int32_t& frameRate) override;
  // Duration (seconds) and bit rate (bits per second); true when either was measured.
  bool GetAudioInfo(const char* name, uint32_t probeFlags, double& duration,
                    int32_t& bitRate) override;

 private:
  const MediaServices& Services() const {
    return m_services != nullptr ? *m_services : GetMediaServices();
  }

  const MediaServices* m_services = nullptr;
};

}  // namespace fw
