// A media module that claims another interface number and offers services all the same: a host
// that took them without checking would report QuickTime and DirectShow as installed.
#include <memory>

#include "media/media_module.h"

namespace {

class NoAvi final : public fw::AviService {
 public:
  std::unique_ptr<fw::AviFile> OpenFile(const char*) override { return nullptr; }
  std::unique_ptr<fw::AviStream> OpenStream(const char*, fw::AviStreamType, int32_t) override {
    return nullptr;
  }
};

class NoGraph final : public fw::FilterGraphService {
 public:
  std::unique_ptr<fw::FilterGraph> CreateGraph() override { return nullptr; }
};

class NoQuickTime final : public fw::QuickTimeService {
 public:
  int OpenMovie(const char*, std::unique_ptr<fw::QtMovie>&) override { return 2; }
};

class NoDetector final : public fw::MediaDetectorService {
 public:
  std::unique_ptr<fw::MediaDetector> Create() override { return nullptr; }
};

NoAvi g_avi;
NoGraph g_graph;
NoQuickTime g_quickTime;
NoDetector g_detector;

}  // namespace

extern "C" __attribute__((visibility("default"))) const fw::MediaModuleExports*
FramewrightMediaModuleOpen(uint32_t) noexcept {
  static const fw::MediaModuleExports exports{
      fw::kMediaModuleInterface + 1,
      fw::MediaServices{&g_avi, &g_graph, &g_quickTime, &g_detector}};
  return &exports;
}
