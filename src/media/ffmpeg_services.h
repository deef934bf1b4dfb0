#pragma once

#include <memory>

#include "media/avi_service.h"
#include "media/filter_graph_service.h"
#include "media/media_detector_service.h"
#include "media/quicktime_service.h"

namespace fw {

// The media services as FFmpeg provides them.
std::unique_ptr<AviService> MakeFfmpegAviService();
std::unique_ptr<FilterGraphService> MakeFfmpegFilterGraphService();
std::unique_ptr<QuickTimeService> MakeFfmpegQuickTimeService();
std::unique_ptr<MediaDetectorService> MakeFfmpegMediaDetectorService();

// Whether FFmpeg can stand in for QuickTime: its QuickTime demuxer and a video decoder exist.
bool FfmpegCanPlayQuickTime();

}  // namespace fw
