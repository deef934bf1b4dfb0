#pragma once

// Where the extension finds the module when no class is registered: beside itself. A build tree
// links the module into the extension's folder; an installation puts the extension in
// <prefix>/lib/python3/dist-packages and the module two folders up, in <prefix>/lib (or its
// multiarch folder).

#include <string>
#include <vector>

namespace fw::python {

// The module file to use side by side, empty when there is none; the folders looked in are
// added to `searched` when given.
std::string FindModuleBesideExtension(std::vector<std::string>* searched);

}  // namespace fw::python
