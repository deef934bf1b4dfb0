#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_operation.h"
#include "core/heap_block.h"

// Reduces a 32-bpp bitmap to 8 bpp with a 256-entry colour table chosen by the palette mode
// (0 median cut, 1 popularity, 2 the fixed palette) and pixels mapped by the dither mode (0 none,
// 1 ordered, 2 serpentine error diffusion).
//
// Colours are grouped in 15-bit cells, five bits per byte: key = (blue >> 3) | (green >> 3) << 5 |
// (red >> 3) << 10. Median-cut boxes and popularity slots use the same order of coordinates
// (coordinate 0 blue, 1 green, 2 red), so every colour keeps its channel.
class CPaletteReducer : public CBitmapOperation {
 public:
  static constexpr int kMedianCut = 0;
  static constexpr int kPopularity = 1;
  static constexpr int kFixedPalette = 2;
  static constexpr int kNoDither = 0;
  static constexpr int kOrderedDither = 1;
  static constexpr int kErrorDiffusion = 2;

  CPaletteReducer(int paletteMode, int ditherMode)
      : m_paletteMode(paletteMode), m_ditherMode(ditherMode) {}

  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;
  // The same for a source that must not change (CopyFrom's read-only source).
  void Reduce(const CImageBitmap& source, CImageBitmap& destination);

  // Bytes 0-2 (blue, green, red) of the 256 entries of palette mode 2.
  static const std::array<std::array<uint8_t, 3>, 256>& FixedPalette();

 private:
  // One 15-bit colour cell: the histogram count and the cached nearest index.
  struct Cell {
    int32_t index;   // -1 until a pixel of this cell has been mapped
    uint32_t count;  // pixels counted into the cell, saturating at 65535
  };
  // A median-cut box: corners and mean as 5-bit coordinates (fourth byte zero).
  struct Box {
    uint8_t low[4];
    uint8_t high[4];
    uint8_t mean[4];
    uint32_t count;
  };
  static_assert(sizeof(Box) == 16);

  void CountPixels(const CImageBitmap& source);
  void BuildMedianCut(Box* boxes, uint8_t* palette);
  void BuildPopularity(uint8_t* palette);
  void ShrinkBox(Box& box) const;
  int IndexOf(int b, int g, int r, const uint8_t* palette);
  void MapPlain(const CImageBitmap& source, CImageBitmap& destination);
  void MapOrdered(const CImageBitmap& source, CImageBitmap& destination);
  void MapErrorDiffusion(const CImageBitmap& source, CImageBitmap& destination);

  int m_paletteMode;
  int m_ditherMode;
  // Both live only while Reduce runs.
  std::vector<Cell> m_cells;
  fw::HeapBlock m_boxes;
};
