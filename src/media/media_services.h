#pragma once

#include "media/avi_service.h"
#include "media/filter_graph_service.h"
#include "media/media_detector_service.h"
#include "media/quicktime_service.h"

namespace fw {

// The four media services the probes, the frame paths and the measurements use. A null member is
// a service that is switched off or not available. The FFmpeg-backed set honours
// FRAMEWRIGHT_MEDIA_SERVICES (comma list of avi, graph, quicktime, mediadet; default all), read
// once; tests hand fake services to the code under test instead.
struct MediaServices {
  AviService* avi = nullptr;
  FilterGraphService* graph = nullptr;
  QuickTimeService* quickTime = nullptr;
  MediaDetectorService* mediaDet = nullptr;
};

// The process-wide FFmpeg-backed services (immutable after first use).
const MediaServices& GetMediaServices();

// Stand-in for the DirectX 8 runtime test: whether the media detector is present.
bool DirectX8RuntimePresent(const MediaServices& services);

}  // namespace fw
