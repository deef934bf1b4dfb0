#pragma once

#include <cstdint>

namespace fw {

// What a measured or decoded file is. The values are those of MediaTypes in the client header
// (MT_Unknown, MT_Image, MT_Video, MT_Audio), which the component hands to its callers as they
// are; the imaging code keeps its own copy because it sits below the client header.
enum MediaType : int32_t {
  kMediaUnknown = 0,
  kMediaImage = 1,
  kMediaVideo = 2,
  kMediaAudio = 3,
};

}  // namespace fw
