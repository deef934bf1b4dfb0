#include "bitmap/palette_reducer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "bitmap/operation_preconditions.h"
#include "core/checked_math.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"

namespace {

constexpr int kCellCount = 1 << 15;
constexpr int kBoxCount = 256;
constexpr uint32_t kCountLimit = 65535;

int CellKey(int b, int g, int r) {
  return (b >> 3) | (g >> 3) << 5 | (r >> 3) << 10;
}

uint8_t ClampByte(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The eight corners of the 5-bit cube as (coordinate 0, 1, 2), in the order that fills the first
// eight entries of both computed palettes.
constexpr uint8_t kCorners[8][3] = {{0, 0, 0},   {0, 0, 31},  {31, 0, 0},  {0, 31, 0},
                                    {31, 0, 31}, {31, 31, 0}, {0, 31, 31}, {31, 31, 31}};

// Ordered dithering offsets: row (pixels still to come in the row) mod 4, column y mod 4.
constexpr int kOrderedMatrix[4][4] = {
    {-7, 1, -5, 3}, {5, -3, 7, -1}, {-4, 4, -6, 2}, {8, 0, 6, -2}};

std::array<std::array<uint8_t, 3>, 256> MakeFixedPalette() {
  std::array<std::array<uint8_t, 3>, 256> entries{};
  const uint8_t first[16][3] = {{0, 0, 0},       {191, 0, 0},     {0, 191, 0},   {191, 191, 0},
                                {0, 0, 191},     {191, 0, 191},   {0, 191, 191}, {192, 192, 192},
                                {192, 220, 192}, {166, 202, 240}, {128, 0, 0},   {0, 128, 0},
                                {128, 128, 0},   {0, 0, 128},     {128, 0, 128}, {0, 128, 128}};
  const uint8_t last[11][3] = {{155, 207, 207}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128},
                               {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},
                               {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const uint8_t levels[6] = {0, 81, 133, 177, 217, 255};
  size_t n = 0;
  for (const auto& e : first) entries[n++] = {e[0], e[1], e[2]};
  // The cube leaves out the colours whose bytes 1 and 2 are both zero (the first sixteen cover
  // that edge) and white, which closes the table.
  for (const uint8_t b2 : levels)
    for (const uint8_t b1 : levels)
      for (const uint8_t b0 : levels) {
        if (b1 == 0 && b2 == 0) continue;
        if (b0 == 255 && b1 == 255 && b2 == 255) continue;
        entries[n++] = {b0, b1, b2};
      }
  for (int v = 196; v <= 253; v += 3) {
    const auto grey = static_cast<uint8_t>(v);
    entries[n++] = {grey, grey, grey};
  }
  for (const auto& e : last) entries[n++] = {e[0], e[1], e[2]};
  return entries;
}

}  // namespace

const std::array<std::array<uint8_t, 3>, 256>& CPaletteReducer::FixedPalette() {
  static const auto entries = MakeFixedPalette();
  return entries;
}

void CPaletteReducer::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  Reduce(source, destination);
}

void CPaletteReducer::Reduce(const CImageBitmap& source, CImageBitmap& destination) {
  if (fw::RanFromCopy(source, destination,
                      [&](const CImageBitmap& copy) { Reduce(copy, destination); })) {
    return;
  }
  fw::RequireBitsPerPixel32(source, "Palette reduction");
  if (m_paletteMode < kMedianCut || m_paletteMode > kFixedPalette) {
    ReportFailureF(ERR_INTERNAL, "Palette mode %d is not known.", m_paletteMode);
  }
  if (m_ditherMode < kNoDither || m_ditherMode > kErrorDiffusion) {
    ReportFailureF(ERR_INTERNAL, "Dither mode %d is not known.", m_ditherMode);
  }

  destination.Create(source.Width(), source.Height(), 8, false);
  fw::BitmapLock readLock(source, true, false);
  fw::BitmapLock writeLock(destination, false, true);

  if (!m_boxes.Allocate(sizeof(Box) * kBoxCount)) ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  m_cells.assign(kCellCount, Cell{-1, 0});

  uint8_t* palette = destination.Palette();
  if (m_paletteMode != kFixedPalette) CountPixels(source);
  switch (m_paletteMode) {
    case kMedianCut:
      BuildMedianCut(reinterpret_cast<Box*>(m_boxes.data()), palette);
      break;
    case kPopularity:
      BuildPopularity(palette);
      break;
    default: {
      const auto& fixed = FixedPalette();
      for (size_t i = 0; i < fixed.size(); ++i) std::memcpy(palette + 4 * i, fixed[i].data(), 3);
    }
  }

  switch (m_ditherMode) {
    case kOrderedDither:
      MapOrdered(source, destination);
      break;
    case kErrorDiffusion:
      MapErrorDiffusion(source, destination);
      break;
    default:
      MapPlain(source, destination);
  }

  m_boxes.Release();
  std::vector<Cell>().swap(m_cells);
}

void CPaletteReducer::CountPixels(const CImageBitmap& source) {
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.Row(y);
    for (int32_t x = 0; x < source.Width(); ++x, in += 4) {
      Cell& cell = m_cells[static_cast<size_t>(CellKey(in[0], in[1], in[2]))];
      if (cell.count < kCountLimit) ++cell.count;
    }
  }
}

// Bounds, count-weighted mean and count of the occupied cells inside the box.
void CPaletteReducer::ShrinkBox(Box& box) const {
  uint8_t low[3] = {31, 31, 31};
  uint8_t high[3] = {0, 0, 0};
  uint64_t sums[3] = {0, 0, 0};
  uint64_t total = 0;
  for (int c2 = box.low[2]; c2 <= box.high[2]; ++c2) {
    for (int c1 = box.low[1]; c1 <= box.high[1]; ++c1) {
      for (int c0 = box.low[0]; c0 <= box.high[0]; ++c0) {
        const uint32_t count = m_cells[static_cast<size_t>(c0 | c1 << 5 | c2 << 10)].count;
        if (count == 0) continue;
        const int coordinates[3] = {c0, c1, c2};
        for (int k = 0; k < 3; ++k) {
          const auto c = static_cast<uint8_t>(coordinates[k]);
          low[k] = std::min(low[k], c);
          high[k] = std::max(high[k], c);
          sums[k] += uint64_t(c) * count;
        }
        total += count;
      }
    }
  }
  box = Box{};
  std::copy(low, low + 3, box.low);
  std::copy(high, high + 3, box.high);
  if (total == 0) return;  // empty: low 31, high 0, mean 0, count 0
  // The mean divides by the true total, so it stays between the corners however many pixels
  // were counted; only the stored count is capped.
  for (int k = 0; k < 3; ++k) box.mean[k] = static_cast<uint8_t>(sums[k] / total);
  box.count = static_cast<uint32_t>(std::min<uint64_t>(total, kCountLimit));
  if (std::equal(low, low + 3, high)) box.count = 1;
}

void CPaletteReducer::BuildMedianCut(Box* boxes, uint8_t* palette) {
  for (int i = 0; i < 8; ++i) {
    Box& corner = boxes[i];
    corner = Box{};
    for (int k = 0; k < 3; ++k) corner.low[k] = corner.high[k] = corner.mean[k] = kCorners[i][k];
    corner.count = 1;
  }
  boxes[8] = Box{{0, 0, 0, 0}, {31, 31, 31, 0}, {0, 0, 0, 0}, 0};
  ShrinkBox(boxes[8]);

  for (int used = 9; used < kBoxCount; ++used) {
    int chosen = 8;
    for (int i = 9; i < used; ++i)
      if (boxes[i].count > boxes[chosen].count) chosen = i;
    Box& old = boxes[chosen];
    int side = 2;
    for (int k = 1; k >= 0; --k)
      if (old.high[k] - old.low[k] > old.high[side] - old.low[side]) side = k;
    const int extent = old.high[side] - old.low[side];
    // A count of 2 or more spans at least two cells, so the extent is positive; the second test
    // only guards against a box that would split into nothing.
    if (old.count < 2 || extent <= 0) {
      std::fill(boxes + used, boxes + kBoxCount, Box{});
      break;
    }
    Box& fresh = boxes[used];
    fresh = old;
    if (extent == 2) {
      fresh.high[side] = fresh.low[side];
      old.low[side] = old.high[side];
    } else if (old.mean[side] == old.high[side]) {
      fresh.low[side] = old.mean[side];
      old.high[side] = static_cast<uint8_t>(old.mean[side] - 1);
    } else {
      fresh.low[side] = static_cast<uint8_t>(old.mean[side] + 1);
      old.high[side] = old.mean[side];
    }
    ShrinkBox(old);
    ShrinkBox(fresh);
  }

  for (int i = 0; i < kBoxCount; ++i)
    for (int k = 0; k < 3; ++k)
      palette[4 * i + k] = static_cast<uint8_t>((boxes[i].low[k] + boxes[i].high[k]) * 255 / 62);
}

void CPaletteReducer::BuildPopularity(uint8_t* palette) {
  // Slots 8-255 start black with count 0, so slots that no cell reaches stay black.
  uint8_t colours[kBoxCount][3] = {};
  uint32_t counts[kBoxCount] = {};
  for (int i = 0; i < 8; ++i) std::copy(kCorners[i], kCorners[i] + 3, colours[i]);
  for (int key = 0; key < kCellCount; ++key) {
    const uint32_t count = m_cells[static_cast<size_t>(key)].count;
    if (count <= counts[kBoxCount - 1]) continue;
    int slot = kBoxCount - 1;
    colours[slot][0] = static_cast<uint8_t>(key & 31);
    colours[slot][1] = static_cast<uint8_t>(key >> 5 & 31);
    colours[slot][2] = static_cast<uint8_t>(key >> 10);
    counts[slot] = count;
    for (; slot > 8 && counts[slot - 1] < counts[slot]; --slot) {
      std::swap(counts[slot - 1], counts[slot]);
      std::swap(colours[slot - 1], colours[slot]);
    }
  }
  for (int i = 0; i < kBoxCount; ++i)
    for (int k = 0; k < 3; ++k) palette[4 * i + k] = static_cast<uint8_t>(colours[i][k] * 255 / 31);
}

// The cell's cached index, or the nearest colour table entry (the first among equals), which is
// then cached for every later colour of the cell.
int CPaletteReducer::IndexOf(int b, int g, int r, const uint8_t* palette) {
  Cell& cell = m_cells[static_cast<size_t>(CellKey(b, g, r))];
  if (cell.index >= 0) return cell.index;
  int best = 0;
  int bestDistance = 0;
  for (int i = 0; i < kBoxCount; ++i) {
    const uint8_t* e = palette + 4 * i;
    const int db = b - e[0], dg = g - e[1], dr = r - e[2];
    const int distance = db * db + dg * dg + dr * dr;
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  cell.index = best;
  return best;
}

void CPaletteReducer::MapPlain(const CImageBitmap& source, CImageBitmap& destination) {
  const uint8_t* palette = destination.Palette();
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.Row(y);
    uint8_t* out = destination.Row(y);
    for (int32_t x = 0; x < source.Width(); ++x, in += 4)
      out[x] = static_cast<uint8_t>(IndexOf(in[0], in[1], in[2], palette));
  }
}

void CPaletteReducer::MapOrdered(const CImageBitmap& source, CImageBitmap& destination) {
  const uint8_t* palette = destination.Palette();
  const int32_t width = source.Width();
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.Row(y);
    uint8_t* out = destination.Row(y);
    for (int32_t x = 0; x < width; ++x, in += 4) {
      const int offset = 2 * kOrderedMatrix[(width - 1 - x) & 3][y & 3];
      out[x] = static_cast<uint8_t>(IndexOf(ClampByte(in[0] + offset), ClampByte(in[1] + offset),
                                            ClampByte(in[2] + offset), palette));
    }
  }
}

void CPaletteReducer::MapErrorDiffusion(const CImageBitmap& source, CImageBitmap& destination) {
  const uint8_t* palette = destination.Palette();
  const int32_t width = source.Width();
  if (width <= 0) return;
  // One entry of margin on each side, so that the neighbours of the end pixels are real entries.
  const auto entries = fw::CheckedAdd<size_t>(size_t(width), 2);
  const auto doubles = entries ? fw::CheckedMul<size_t>(*entries, 3) : std::nullopt;
  if (!doubles) fw::ReportImageTooLarge();
  std::vector<double> rowA(*doubles, 0.0);
  std::vector<double> rowB(*doubles, 0.0);
  double* current = rowA.data();
  double* next = rowB.data();

  for (int32_t y = 0; y < source.Height(); ++y) {
    // Every entry of the next row is written by an "ahead" step before it is added to, except
    // the first pixel of the row in walking order and the margin behind it; without clearing,
    // those two would keep what was carried two rows earlier and pile up along one edge.
    std::fill(next, next + *doubles, 0.0);
    const bool leftToRight = (y & 1) == 0;
    const int step = leftToRight ? 1 : -1;
    const uint8_t* in = source.Row(y);
    uint8_t* out = destination.Row(y);
    for (int32_t i = 0; i < width; ++i) {
      const int32_t x = leftToRight ? i : width - 1 - i;
      const ptrdiff_t at = 3 * (ptrdiff_t{x} + 1);  // entry of x, after the left margin
      const ptrdiff_t ahead = at + 3 * step;
      const ptrdiff_t behind = at - 3 * step;
      int value[3];
      for (int k = 0; k < 3; ++k) {
        const double carried = in[4 * ptrdiff_t{x} + k] + current[at + k];
        value[k] = static_cast<int>(std::clamp(carried, 0.0, 255.0));
      }
      const int index = IndexOf(value[0], value[1], value[2], palette);
      out[x] = static_cast<uint8_t>(index);
      for (int k = 0; k < 3; ++k) {
        const double e = (value[k] - palette[4 * index + k]) / 16.0;
        current[ahead + k] += 7 * e;
        next[behind + k] += 3 * e;
        next[at + k] += 5 * e;
        next[ahead + k] = e;
      }
    }
    std::swap(current, next);
  }
}
