#pragma once

#include <string>

#include "media/media_services.h"

namespace fw {

// libframewright-media.so is looked for in one place only: the folder of the binary this code
// is part of (libframewright.so, or a program that links the media code itself). No search path
// and no setting can point it elsewhere, so a server never loads a module it was not installed
// with.
std::string MediaModulePath();

// Opens the module and takes every service it offers. When the module or a library it needs is
// missing, or the module comes from another build, every service is null and the reason goes to
// the trace (level 1). Opens at most once per process; later calls repeat the first answer.
MediaServices LoadMediaModule();

}  // namespace fw
