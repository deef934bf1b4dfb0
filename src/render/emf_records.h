#pragma once

#include "render/metafile_bytes.h"
#include "render/metafile_player.h"

namespace fw {

// Plays the records of an enhanced metafile (the whole file, header first) into player, up to
// the end-of-file record or the first record whose length does not fit the file. A record too
// short for its own fields is skipped; unknown records are skipped.
void PlayEmfRecords(const MetafileBytes& file, MetafilePlayer& player);

}  // namespace fw
