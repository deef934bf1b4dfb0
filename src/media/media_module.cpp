// The entry point of libframewright-media.so: the FFmpeg-backed media services, made once.
#include "media/media_module.h"

#include <memory>

#include "media/ffmpeg_services.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fw {
namespace {

struct FfmpegServices {
  std::unique_ptr<AviService> avi;
  std::unique_ptr<FilterGraphService> graph;
  std::unique_ptr<QuickTimeService> quickTime;
  std::unique_ptr<MediaDetectorService> mediaDet;
  MediaModuleExports exports{};

  FfmpegServices() {
    // A server library keeps FFmpeg's complaints about damaged files off the host's stderr.
    av_log_set_level(AV_LOG_QUIET);
    avi = MakeFfmpegAviService();
    graph = MakeFfmpegFilterGraphService();
    if (FfmpegCanPlayQuickTime()) quickTime = MakeFfmpegQuickTimeService();
    mediaDet = MakeFfmpegMediaDetectorService();
    exports = {kMediaModuleInterface,
               MediaServices{avi.get(), graph.get(), quickTime.get(), mediaDet.get()}};
  }
  FfmpegServices(const FfmpegServices&) = delete;
  FfmpegServices& operator=(const FfmpegServices&) = delete;
};

const MediaModuleExports& Exports() {
  static const FfmpegServices services;
  return services.exports;
}

}  // namespace
}  // namespace fw

// The caller is another module: nothing may unwind into it.
extern "C" __attribute__((visibility("default"))) const fw::MediaModuleExports*
FramewrightMediaModuleOpen(uint32_t hostInterface) noexcept {
  if (hostInterface != fw::kMediaModuleInterface) return nullptr;
  try {
    return &fw::Exports();
  } catch (...) {
    return nullptr;
  }
}
