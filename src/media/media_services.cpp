/*
 * Builds the process-wide media services once. The switches read from the settings pick which
 * services to keep, and the module is loaded only when at least one switch is on.
 * MediaServiceExpected answers before that load from the switch plus whether the module file is
 * readable, and afterwards from the set itself. g_opened is stored with release once the set is
 * built and loaded with acquire, so a reader that sees true also sees the finished set.
 */
#include "media/media_services.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "media/media_module_loader.h"

namespace fw {
namespace {

struct ServiceSwitches {
  bool avi;
  bool graph;
  bool quickTime;
  bool mediaDet;

  bool Any() const { return avi || graph || quickTime || mediaDet; }
  bool On(MediaService service) const {
    switch (service) {
      case MediaService::Avi:
        return avi;
      case MediaService::Graph:
        return graph;
      case MediaService::QuickTime:
        return quickTime;
      case MediaService::MediaDet:
        return mediaDet;
    }
    // Reached only for a value outside the four enumerators.
    return false;
  }
};

// Which services FRAMEWRIGHT_MEDIA_SERVICES leaves on (core/settings.h reads it).
const ServiceSwitches& Switches() {
  static const ServiceSwitches switches = [] {
    const Settings& settings = GetSettings();
    return ServiceSwitches{settings.mediaAvi, settings.mediaGraph, settings.mediaQuickTime,
                           settings.mediaDetector};
  }();
  return switches;
}

bool MediaModuleFilePresent() {
  // Tested once; a module file added or removed later is not noticed.
  static const bool present = ::access(MediaModulePath().c_str(), R_OK) == 0;
  return present;
}

bool Offers(const MediaServices& services, MediaService service) {
  switch (service) {
    case MediaService::Avi:
      return services.avi != nullptr;
    case MediaService::Graph:
      return services.graph != nullptr;
    case MediaService::QuickTime:
      return services.quickTime != nullptr;
    case MediaService::MediaDet:
      return services.mediaDet != nullptr;
  }
  return false;
}

std::atomic<bool> g_opened{false};

}  // namespace

const MediaServices& GetMediaServices() {
  static const MediaServices services = [] {
    const ServiceSwitches& on = Switches();
    // With every service switched off there is nothing to open.
    const MediaServices all = on.Any() ? LoadMediaModule() : MediaServices{};
    // A switched-off service is nulled even when the module offers it.
    const MediaServices chosen{on.avi ? all.avi : nullptr, on.graph ? all.graph : nullptr,
                               on.quickTime ? all.quickTime : nullptr,
                               on.mediaDet ? all.mediaDet : nullptr};
    g_opened.store(true, std::memory_order_release);
    return chosen;
  }();
  return services;
}

bool MediaServiceExpected(MediaService service) {
  // After loading, a switched-on service can still be absent, as QuickTime is when FFmpeg cannot
  // play it.
  if (g_opened.load(std::memory_order_acquire)) return Offers(GetMediaServices(), service);
  return Switches().On(service) && MediaModuleFilePresent();
}

bool DirectX8RuntimePresent(const MediaServices& services) {
  return services.mediaDet != nullptr;
}

}  // namespace fw
