#pragma once

#include <cstdint>

namespace fw {

// How the data of a QuickDraw opcode from 0x00 to 0xA1 is skipped.
inline constexpr int kPictLengthWord = -1;  // a 16-bit length word follows and gives the length
inline constexpr int kPictSpecial = -2;     // the decoder reads the data itself

struct PictOpcode {
  const char* name;  // as printed in the trace
  int length;        // bytes of data, or kPictLengthWord, or kPictSpecial
};

inline constexpr uint16_t kPictLastTableOpcode = 0xA1;

// The row of an opcode from 0x00 to 0xA1.
const PictOpcode& PictOpcodeRow(uint16_t opcode);

}  // namespace fw
