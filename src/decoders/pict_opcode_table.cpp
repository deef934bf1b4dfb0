#include "decoders/pict_opcode_table.h"

namespace fw {

namespace {

// One row per opcode. The special rows are the ones whose data has a layout of its own: clip
// region, pixel patterns, text, polygons and regions (their sizes are inside the data), the
// rasters and the long comment.
constexpr PictOpcode kRows[kPictLastTableOpcode + 1] = {
    {"NOP", 0},                      // 0x00
    {"Clip", kPictSpecial},          // 0x01
    {"BkPat", 8},                    // 0x02
    {"TxFont", 2},                   // 0x03
    {"TxFace", 1},                   // 0x04
    {"TxMode", 2},                   // 0x05
    {"SpExtra", 4},                  // 0x06
    {"PnSize", 4},                   // 0x07
    {"PnMode", 2},                   // 0x08
    {"PnPat", 8},                    // 0x09
    {"FillPat", 8},                  // 0x0A
    {"OvSize", 4},                   // 0x0B
    {"Origin", 4},                   // 0x0C
    {"TxSize", 2},                   // 0x0D
    {"FgColor", 4},                  // 0x0E
    {"BkColor", 4},                  // 0x0F
    {"TxRatio", 8},                  // 0x10
    {"Version", 1},                  // 0x11
    {"BkPixPat", kPictSpecial},      // 0x12
    {"PnPixPat", kPictSpecial},      // 0x13
    {"FillPixPat", kPictSpecial},    // 0x14
    {"PnLocHFrac", 2},               // 0x15
    {"ChExtra", 2},                  // 0x16
    {"reserved", 0},                 // 0x17
    {"reserved", 0},                 // 0x18
    {"reserved", 0},                 // 0x19
    {"RGBFgCol", 6},                 // 0x1A
    {"RGBBkCol", 6},                 // 0x1B
    {"HiliteMode", 0},               // 0x1C
    {"HiliteColor", 6},              // 0x1D
    {"DefHilite", 0},                // 0x1E
    {"OpColor", 6},                  // 0x1F
    {"Line", 8},                     // 0x20
    {"LineFrom", 4},                 // 0x21
    {"ShortLine", 6},                // 0x22
    {"ShortLineFrom", 2},            // 0x23
    {"reserved", kPictLengthWord},   // 0x24
    {"reserved", kPictLengthWord},   // 0x25
    {"reserved", kPictLengthWord},   // 0x26
    {"reserved", kPictLengthWord},   // 0x27
    {"LongText", kPictSpecial},      // 0x28
    {"DHText", kPictSpecial},        // 0x29
    {"DVText", kPictSpecial},        // 0x2A
    {"DHDVText", kPictSpecial},      // 0x2B
    {"reserved", kPictLengthWord},   // 0x2C
    {"reserved", kPictLengthWord},   // 0x2D
    {"reserved", kPictLengthWord},   // 0x2E
    {"reserved", kPictLengthWord},   // 0x2F
    {"frameRect", 8},                // 0x30
    {"paintRect", 8},                // 0x31
    {"eraseRect", 8},                // 0x32
    {"invertRect", 8},               // 0x33
    {"fillRect", 8},                 // 0x34
    {"reserved", 8},                 // 0x35
    {"reserved", 8},                 // 0x36
    {"reserved", 8},                 // 0x37
    {"frameSameRect", 0},            // 0x38
    {"paintSameRect", 0},            // 0x39
    {"eraseSameRect", 0},            // 0x3A
    {"invertSameRect", 0},           // 0x3B
    {"fillSameRect", 0},             // 0x3C
    {"reserved", 0},                 // 0x3D
    {"reserved", 0},                 // 0x3E
    {"reserved", 0},                 // 0x3F
    {"frameRRect", 8},               // 0x40
    {"paintRRect", 8},               // 0x41
    {"eraseRRect", 8},               // 0x42
    {"invertRRect", 8},              // 0x43
    {"fillRRrect", 8},               // 0x44
    {"reserved", 8},                 // 0x45
    {"reserved", 8},                 // 0x46
    {"reserved", 8},                 // 0x47
    {"frameSameRRect", 0},           // 0x48
    {"paintSameRRect", 0},           // 0x49
    {"eraseSameRRect", 0},           // 0x4A
    {"invertSameRRect", 0},          // 0x4B
    {"fillSameRRect", 0},            // 0x4C
    {"reserved", 0},                 // 0x4D
    {"reserved", 0},                 // 0x4E
    {"reserved", 0},                 // 0x4F
    {"frameOval", 8},                // 0x50
    {"paintOval", 8},                // 0x51
    {"eraseOval", 8},                // 0x52
    {"invertOval", 8},               // 0x53
    {"fillOval", 8},                 // 0x54
    {"reserved", 8},                 // 0x55
    {"reserved", 8},                 // 0x56
    {"reserved", 8},                 // 0x57
    {"frameSameOval", 0},            // 0x58
    {"paintSameOval", 0},            // 0x59
    {"eraseSameOval", 0},            // 0x5A
    {"invertSameOval", 0},           // 0x5B
    {"fillSameOval", 0},             // 0x5C
    {"reserved", 0},                 // 0x5D
    {"reserved", 0},                 // 0x5E
    {"reserved", 0},                 // 0x5F
    {"frameArc", 12},                // 0x60
    {"paintArc", 12},                // 0x61
    {"eraseArc", 12},                // 0x62
    {"invertArc", 12},               // 0x63
    {"fillArc", 12},                 // 0x64
    {"reserved", 12},                // 0x65
    {"reserved", 12},                // 0x66
    {"reserved", 12},                // 0x67
    {"frameSameArc", 4},             // 0x68
    {"paintSameArc", 4},             // 0x69
    {"eraseSameArc", 4},             // 0x6A
    {"invertSameArc", 4},            // 0x6B
    {"fillSameArc", 4},              // 0x6C
    {"reserved", 4},                 // 0x6D
    {"reserved", 4},                 // 0x6E
    {"reserved", 4},                 // 0x6F
    {"framePoly", kPictSpecial},     // 0x70
    {"paintPoly", kPictSpecial},     // 0x71
    {"erasePoly", kPictSpecial},     // 0x72
    {"invertPoly", kPictSpecial},    // 0x73
    {"fillPoly", kPictSpecial},      // 0x74
    {"reserved", kPictSpecial},      // 0x75
    {"reserved", kPictSpecial},      // 0x76
    {"reserved", kPictSpecial},      // 0x77
    {"frameSamePoly", 0},            // 0x78
    {"paintSamePoly", 0},            // 0x79
    {"eraseSamePoly", 0},            // 0x7A
    {"invertSamePoly", 0},           // 0x7B
    {"fillSamePoly", 0},             // 0x7C
    {"reserved", 0},                 // 0x7D
    {"reserved", 0},                 // 0x7E
    {"reserved", 0},                 // 0x7F
    {"frameRgn", kPictSpecial},      // 0x80
    {"paintRgn", kPictSpecial},      // 0x81
    {"eraseRgn", kPictSpecial},      // 0x82
    {"invertRgn", kPictSpecial},     // 0x83
    {"fillRgn", kPictSpecial},       // 0x84
    {"reserved", kPictSpecial},      // 0x85
    {"reserved", kPictSpecial},      // 0x86
    {"reserved", kPictSpecial},      // 0x87
    {"frameSameRgn", 0},             // 0x88
    {"paintSameRgn", 0},             // 0x89
    {"eraseSameRgn", 0},             // 0x8A
    {"invertSameRgn", 0},            // 0x8B
    {"fillSameRgn", 0},              // 0x8C
    {"reserved", 0},                 // 0x8D
    {"reserved", 0},                 // 0x8E
    {"reserved", 0},                 // 0x8F
    {"BitsRect", kPictSpecial},      // 0x90
    {"BitsRgn", kPictSpecial},       // 0x91
    {"reserved", kPictLengthWord},   // 0x92
    {"reserved", kPictLengthWord},   // 0x93
    {"reserved", kPictLengthWord},   // 0x94
    {"reserved", kPictLengthWord},   // 0x95
    {"reserved", kPictLengthWord},   // 0x96
    {"reserved", kPictLengthWord},   // 0x97
    {"PackBitsRect", kPictSpecial},  // 0x98
    {"PackBitsRgn", kPictSpecial},   // 0x99
    {"Opcode_9A", kPictSpecial},     // 0x9A
    {"Opcode_9B", kPictSpecial},     // 0x9B
    {"reserved", kPictLengthWord},   // 0x9C
    {"reserved", kPictLengthWord},   // 0x9D
    {"reserved", kPictLengthWord},   // 0x9E
    {"reserved", kPictLengthWord},   // 0x9F
    {"ShortComment", 2},             // 0xA0
    {"LongComment", kPictSpecial},   // 0xA1
};

}  // namespace

const PictOpcode& PictOpcodeRow(uint16_t opcode) {
  return kRows[opcode <= kPictLastTableOpcode ? opcode : 0];
}

}  // namespace fw
