// The entry point of libframewright-media.so: the FFmpeg-backed media services, made once.
#include "media/media_module.h"

#include <climits>
#include <cstdint>
#include <memory>

#include "core/settings.h"
#include "media/ffmpeg_services.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace fw {
namespace {

// No single allocation of FFmpeg may exceed the memory budget of a load (FRAMEWRIGHT_MAX_MEMORY),
// so that a file declaring huge frames or tables fails instead of taking the memory. The limit is
// FFmpeg's one setting for the whole process, so it is set once, from the setting, when the
// services are made; it is only ever lowered below FFmpeg's own default, never raised. The
// module's allocations are not counted per load: it runs beside the main module's budget scope.
void LimitFfmpegAllocations() {
  const int64_t budget = GetSettings().maxMemory;
  if (budget < INT_MAX) av_max_alloc(static_cast<size_t>(budget));
}

struct FfmpegServices {
  std::unique_ptr<AviService> avi;
  std::unique_ptr<FilterGraphService> graph;
  std::unique_ptr<QuickTimeService> quickTime;
  std::unique_ptr<MediaDetectorService> mediaDet;
  MediaModuleExports exports{};

  FfmpegServices() {
    // A server library keeps FFmpeg's complaints about damaged files off the host's stderr.
    av_log_set_level(AV_LOG_QUIET);
    LimitFfmpegAllocations();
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
