#include "module_location.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "object_creation.h"

namespace fw::python {
namespace {

// The folder of the extension's file as the loader opened it, without symbolic links. The
// interpreter's own path says nothing here: python3 is in /usr/bin whichever extension it loads.
std::string ExtensionFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ExtensionFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  char resolved[PATH_MAX];
  const std::string path =
      realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string FindModuleBesideExtension(std::vector<std::string>* searched) {
  const std::string folder = ExtensionFolder();
  if (folder.empty()) return {};
  std::vector<std::string> folders = {folder, folder + "/../.."};
  const std::string architecture = FRAMEWRIGHT_LIBRARY_ARCHITECTURE;
  if (!architecture.empty()) folders.push_back(folder + "/../../" + architecture);
  return command::FindModuleIn(folders, searched);
}

}  // namespace fw::python
