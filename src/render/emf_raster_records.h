#pragma once

#include "render/metafile_bytes.h"
#include "render/metafile_player.h"

namespace fw {

// The records of an enhanced metafile that carry a bitmap or paint a raster operation. Each
// takes one whole record (type and size first); a record too short for its own fields throws
// MetafileRecordError.

// Bit-block transfers (BitBlt, StretchBlt with stretch, AlphaBlend with both): with a source
// bitmap they copy it, without one they paint the brush.
void PlayEmfBlt(const MetafileBytes& r, MetafilePlayer& player, bool stretch, bool alphaBlend);
void PlayEmfStretchDiBits(const MetafileBytes& r, MetafilePlayer& player);
void PlayEmfSetDiBitsToDevice(const MetafileBytes& r, MetafilePlayer& player);
void PlayEmfGradientFill(const MetafileBytes& r, MetafilePlayer& player);
// A brush that repeats the record's bitmap: CreateDIBPatternBrushPt, or CreateMonoBrush (mono),
// whose colour table is always RGB.
void CreateEmfPatternBrush(const MetafileBytes& r, MetafilePlayer& player, bool mono);

}  // namespace fw
