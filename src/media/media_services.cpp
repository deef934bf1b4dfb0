#include "media/media_services.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ascii_case.h"
#include "media/ffmpeg_services.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fw {
namespace {

// Which services FRAMEWRIGHT_MEDIA_SERVICES leaves on: a comma list of names; unset means all.
bool ServiceEnabled(const char* list, const char* wanted) {
  if (list == nullptr) return true;
  std::string name;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (name == wanted) return true;
      name.clear();
      if (*p == '\0') return false;
    } else if (!std::isspace(static_cast<unsigned char>(*p))) {
      name += ToAsciiLower(*p);
    }
  }
}

struct FfmpegServices {
  std::unique_ptr<AviService> avi;
  std::unique_ptr<FilterGraphService> graph;
  std::unique_ptr<QuickTimeService> quickTime;
  std::unique_ptr<MediaDetectorService> mediaDet;
  MediaServices view;

  FfmpegServices() {
    // A server library keeps FFmpeg's complaints about damaged files off the host's stderr.
    av_log_set_level(AV_LOG_QUIET);
    const char* list = std::getenv("FRAMEWRIGHT_MEDIA_SERVICES");
    if (ServiceEnabled(list, "avi")) avi = MakeFfmpegAviService();
    if (ServiceEnabled(list, "graph")) graph = MakeFfmpegFilterGraphService();
    if (ServiceEnabled(list, "quicktime") && FfmpegCanPlayQuickTime()) {
      quickTime = MakeFfmpegQuickTimeService();
    }
    if (ServiceEnabled(list, "mediadet")) mediaDet = MakeFfmpegMediaDetectorService();
    view = MediaServices{avi.get(), graph.get(), quickTime.get(), mediaDet.get()};
  }
};

}  // namespace

const MediaServices& GetMediaServices() {
  static const FfmpegServices services;
  return services.view;
}

bool DirectX8RuntimePresent(const MediaServices& services) {
  return services.mediaDet != nullptr;
}

}  // namespace fw
