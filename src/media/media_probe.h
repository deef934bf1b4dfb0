#pragma once

#include <cstdint>

#include "media/media_services.h"

namespace fw {

// Whether the file starts like a QuickTime movie (its first atom is free, skip, pnot, moov, mdat
// or wide, in any letter case): 1, else -1. Files of 10 bytes or less never do.
int IsQuickTimeMovieFile(const char* name);

// The PATH_* bits of the services that can take a frame of the named file (video) or measure
// its sound (audio). Paths needing QuickTime or DirectShow are asked only when available.
// QuickTime movie files are left to QuickTime alone. Never fails: a service that cannot open the
// file leaves its bit clear.
uint32_t ProbeVideoPaths(const MediaServices& services, const char* name, bool quickTimeAvailable,
                         bool directXAvailable);
uint32_t ProbeAudioPaths(const MediaServices& services, const char* name, bool directXAvailable);

}  // namespace fw
