#pragma once

#include <cstddef>

#include "render/metafile_bytes.h"
#include "render/metafile_player.h"

namespace fw {

// Plays the records of a Windows metafile (records is the standard 18-byte header and what
// follows it) into player, up to the end record or the first record whose length does not fit.
// A record too short for its own fields is skipped; unknown records are skipped.
void PlayWmfRecords(const MetafileBytes& records, MetafilePlayer& player);

}  // namespace fw
