#include "media/media_module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "core/trace.h"
#include "media/media_module.h"

namespace fw {
namespace {

// The path this code was loaded from, as the dynamic loader knows it; for the main program the
// loader keeps no name, and the kernel's link to the executable tells it.
std::string PathOfThisBinary() {
  static const char anchor = 0;
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr) {
    return {};
  }
  if (map->l_name[0] != '\0') return map->l_name;
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

const char* LoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

MediaServices Open() {
  const std::string path = MediaModulePath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    Trace(1, "Media services not available: %s\n", LoaderError());
    return {};
  }
  const auto open = reinterpret_cast<FramewrightMediaModuleOpenFunction>(
      dlvsym(handle, kMediaModuleEntry, kMediaModuleEntryVersion));
  const MediaModuleExports* exports = open != nullptr ? open(kMediaModuleInterface) : nullptr;
  if (exports == nullptr || exports->interfaceVersion != kMediaModuleInterface) {
    Trace(1, "Media services not available: %s is not a media module of this build.\n",
          path.c_str());
    dlclose(handle);
    return {};
  }
  Trace(1, "Media services from %s.\n", path.c_str());
  // The module stays loaded: the services are used until the process ends.
  return exports->services;
}

}  // namespace

std::string MediaModulePath() {
  std::string folder = PathOfThisBinary();
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return folder + "/" FRAMEWRIGHT_MEDIA_MODULE_NAME;
}

MediaServices LoadMediaModule() {
  static const MediaServices services = Open();
  return services;
}

}  // namespace fw
