#pragma once

#include <cstdint>

// One bit per media service that can handle a file; the classification collects them and the
// frame paths and measurements ask only the services whose bit is set.
enum ProbeFlag : uint32_t {
  PATH_MEDIADET = 1,
  PATH_AVIFILE = 2,
  PATH_GRAPH = 4,
  PATH_QUICKTIME = 8,
};
