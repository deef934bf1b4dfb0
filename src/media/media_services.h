#pragma once

#include "media/avi_service.h"
#include "media/filter_graph_service.h"
#include "media/media_detector_service.h"
#include "media/quicktime_service.h"

namespace fw {

// The four media services the probes, the frame paths and the measurements use. A null member is
// a service that is switched off or not available. The process-wide set comes from the media
// module (libframewright-media.so, FFmpeg) and honours FRAMEWRIGHT_MEDIA_SERVICES (comma list of
// avi, graph, quicktime, mediadet; default all), read once; tests hand fake services to the code
// under test instead.
struct MediaServices {
  AviService* avi = nullptr;
  FilterGraphService* graph = nullptr;
  QuickTimeService* quickTime = nullptr;
  MediaDetectorService* mediaDet = nullptr;
};

// The process-wide services (immutable after first use). The first call opens the media module;
// when it cannot be opened every service is null.
const MediaServices& GetMediaServices();

enum class MediaService { Avi, Graph, QuickTime, MediaDet };

// Whether the process-wide set has (or will have) the service, answered without opening the
// media module, so that making an object costs no FFmpeg start-up: once the module has been
// opened, whether the set has it; before, whether the setting leaves it on and the module file
// is there to be opened.
bool MediaServiceExpected(MediaService service);

// Stand-in for the DirectX 8 runtime test: whether the media detector is present.
bool DirectX8RuntimePresent(const MediaServices& services);

}  // namespace fw
