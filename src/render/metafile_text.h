#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/metafile_bytes.h"
#include "render/metafile_player.h"

namespace fw {

// Text output options.
enum : uint32_t {
  kTextOpaque = 0x0002,
  kTextClipped = 0x0004,
};

// One text output record, decoded: the string in UTF-8 with its per-character advances.
struct MetafileTextRun {
  MetafilePoint reference;       // logical units
  std::string utf8;              // the characters
  std::vector<double> advances;  // logical units, one per character; may be empty
  uint32_t options = 0;          // kTextOpaque, kTextClipped
  bool hasRect = false;
  double left = 0, top = 0, right = 0, bottom = 0;  // the options' rectangle, logical units
};

// UTF-16 code units (little-endian in bytes) to UTF-8; each surrogate pair becomes one character
// whose advance is the sum of its two units' advances (when advances are given, one per unit).
std::string Utf16ToUtf8(const MetafileBytes& bytes, size_t offset, size_t units,
                        std::vector<double>* advances);
// Bytes in the Windows Western code page to UTF-8 (characters the page leaves undefined become
// U+FFFD).
std::string AnsiToUtf8(const MetafileBytes& bytes, size_t offset, size_t count);

// Draws a run with the selected font, text colour, background mode and colour and alignment,
// moving the current position when the alignment asks for it.
void DrawMetafileText(MetafilePlayer& player, const MetafileTextRun& run);

}  // namespace fw
