#pragma once

#include <cstdint>

#include "media/media_services.h"

// The binary contract between libframewright.so and libframewright-media.so, the module that
// holds the FFmpeg-backed media services. Pictures never need FFmpeg, and FFmpeg's libraries pull
// in more than a hundred shared libraries, so the services live in a module of their own that is
// opened the first time a file is not a picture.
//
// The services are C++ objects built by the same compiler from the same headers; what could
// still differ is the build the two modules come from. kMediaModuleInterface names the layout of
// everything that crosses (MediaServices and the service classes with their virtual tables):
// change it whenever any of those headers changes, so that a module from another build is
// refused instead of called through the wrong table.

namespace fw {

inline constexpr uint32_t kMediaModuleInterface = 1;

// The one exported entry point and the symbol version it carries (media_module.map).
inline constexpr char kMediaModuleEntry[] = "FramewrightMediaModuleOpen";
inline constexpr char kMediaModuleEntryVersion[] = "FRAMEWRIGHT_MEDIA_1";

struct MediaModuleExports {
  uint32_t interfaceVersion;  // kMediaModuleInterface of the module's build
  MediaServices services;     // every service the module can offer; valid for the process's life
};

}  // namespace fw

extern "C" {
// Returns the module's services, or null when hostInterface is not the module's
// kMediaModuleInterface or the services cannot be made. Never throws.
using FramewrightMediaModuleOpenFunction =
    const fw::MediaModuleExports* (*)(uint32_t hostInterface);
}
