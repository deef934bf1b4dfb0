#pragma once

#include "core/byte_order.h"

namespace fw {

// Thrown when a record asks for bytes it does not hold. Playback stops at that record and keeps
// what was drawn before it.
struct MetafileRecordError {};

// One record (or the whole file) of a metafile: little-endian, every read checked.
using MetafileBytes = ByteView<MetafileRecordError>;

}  // namespace fw
