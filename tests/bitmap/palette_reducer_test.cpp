/*
 * Checks CPaletteReducer, which turns a 32-bit picture into an 8-bit one with a 256-entry palette,
 * by rebuilding every expected result here. The fixed palette is rebuilt from its table, the
 * median-cut and popularity palettes from the 5-bit cells of the input colours, and the indexes
 * from a nearest-entry search that reuses the first choice made in each 15-bit cell. MakePicture
 * writes colours into a bitmap of any kind, Reduce or RunInto performs the reduction, and
 * PaletteOf and IndexesOf read the table and index bytes back for comparison. As the tests use
 * them, palette modes 0, 1 and 2 are median cut, popularity and fixed, and dither modes 0, 1 and 2
 * are none, ordered and error diffusion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "bitmap/palette_reducer.h"
#include "bitmap_test_util.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

// Blue, green, red.
using Colour = std::array<uint8_t, 3>;
using Colours = std::vector<Colour>;

// The fixed palette built from its written description: a table of sixteen, the cube as a sorted
// set, the grey ramp and a closing table of eleven.
Colours ExpectedFixedPalette() {
  // Sixteen table colours, 209 cube colours, 20 greys and 11 closing colours make up the 256
  // entries that the first test asserts.
  Colours entries = {{0, 0, 0},       {191, 0, 0},     {0, 191, 0},   {191, 191, 0},
                     {0, 0, 191},     {191, 0, 191},   {0, 191, 191}, {192, 192, 192},
                     {192, 220, 192}, {166, 202, 240}, {128, 0, 0},   {0, 128, 0},
                     {128, 128, 0},   {0, 0, 128},     {128, 0, 128}, {0, 128, 128}};
  // Six levels give 216 triples; dropping the six whose second and third values are both zero, and
  // dropping white, leaves 209.
  const uint8_t levels[] = {0, 81, 133, 177, 217, 255};
  Colours cube;
  for (const uint8_t a : levels)
    for (const uint8_t b : levels)
      for (const uint8_t c : levels)
        if ((b != 0 || c != 0) && !(a == 255 && b == 255 && c == 255)) cube.push_back({a, b, c});
  // The third value is the most significant key and the first value the least, so entry 16 is {0,
  // 81, 0}, entry 17 is {81, 81, 0}, and entry 46, the first with a third value of 81, is {0, 0,
  // 81}.
  std::sort(cube.begin(), cube.end(), [](const Colour& p, const Colour& q) {
    return std::tie(p[2], p[1], p[0]) < std::tie(q[2], q[1], q[0]);
  });
  entries.insert(entries.end(), cube.begin(), cube.end());
  // Greys 196, 199, ..., 253 give twenty entries, at indexes 225 to 244.
  for (int v = 196; v <= 253; v += 3) entries.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
  const Colours last = {{155, 207, 207}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128},
                        {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},
                        {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  entries.insert(entries.end(), last.begin(), last.end());
  return entries;
}

int CellOf(const Colour& c) {
  // Keeps the top five bits of each channel, blue lowest and red highest, to form a 15-bit cell
  // number; 192 and 196 both shift to 24, so {192,192,192} and {196,196,196} share a cell.
  return (c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10;
}

// The first entry at the smallest squared distance.
int Nearest(const Colours& palette, int b, int g, int r) {
  // best stays -1 only for an empty palette; a later entry wins only when it is strictly closer,
  // so repeated colours resolve to the lower index.
  int best = -1;
  int bestDistance = 0;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int db = b - palette[i][0], dg = g - palette[i][1], dr = r - palette[i][2];
    const int distance = db * db + dg * dg + dr * dr;
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

// The eight cube corners in the order of the first eight computed entries, as 5-bit values.
const Colour kCorners[8] = {{0, 0, 0},   {0, 0, 31},  {31, 0, 0},  {0, 31, 0},
                            {31, 0, 31}, {31, 31, 0}, {0, 31, 31}, {31, 31, 31}};

// Median-cut entry of a box whose two corners are both the cell c.
Colour FromCell(const Colour& c) {
  Colour out{};
  // Twice the cell, times 255, over 62, truncated: cell 31 gives 255 and cell 16 gives 8160 / 62 =
  // 131.
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((c[k] + c[k]) * 255 / 62);
  return out;
}

// Popularity entry of the cell c.
Colour Scaled(const Colour& c) {
  Colour out{};
  // Truncated: cell 31 gives 255 and cell 5 gives 1275 / 31 = 41.
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(c[k] * 255 / 31);
  return out;
}

std::unique_ptr<CImageBitmap> MakePicture(Kind kind, int32_t width, const Colours& pixels) {
  // Callers pass whole rows; the division would drop a partial last row.
  const auto height = static_cast<int32_t>(pixels.size() / size_t(width));
  auto picture = MakeBitmap(kind, width, height, 32, false);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Colour& c = pixels[size_t(y) * size_t(width) + size_t(x)];
      // Each pixel is four bytes: the three colours, then an alpha of 255.
      uint8_t* p = picture->Row(y) + 4 * x;
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return picture;
}

Colours PaletteOf(const CImageBitmap& bitmap) {
  Colours entries;
  for (int i = 0; i < 256; ++i) {
    // Entries are four bytes apart; the fourth byte is not collected here and is checked
    // separately where it matters.
    const uint8_t* e = bitmap.Palette() + 4 * i;
    entries.push_back({e[0], e[1], e[2]});
  }
  return entries;
}

std::vector<int> IndexesOf(const CImageBitmap& bitmap) {
  std::vector<int> indexes;
  // Reads one byte per pixel, so the bitmap is taken to be 8-bit.
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) indexes.push_back(bitmap.Row(y)[x]);
  return indexes;
}

// Plain mapping: each cell keeps the index that its first pixel chose.
std::vector<int> ExpectedPlainIndexes(const Colours& palette, const Colours& pixels) {
  std::map<int, int> chosen;
  std::vector<int> indexes;
  for (const Colour& c : pixels) {
    // try_emplace inserts only for a cell not yet seen, so later pixels of that cell reuse the
    // first pixel's index even when their own nearest entry differs.
    auto [it, fresh] = chosen.try_emplace(CellOf(c), 0);
    if (fresh) it->second = Nearest(palette, c[0], c[1], c[2]);
    indexes.push_back(it->second);
  }
  return indexes;
}

std::unique_ptr<CImageBitmap> Reduce(int paletteMode, int ditherMode, CImageBitmap& source) {
  auto destination = std::make_unique<CMemBitmap>();
  CPaletteReducer(paletteMode, ditherMode).RunInto(source, *destination);
  return destination;
}

// Colours of the fixed palette whose 15-bit cell holds no other colour of the palette, so that
// the cell cache cannot hand one of them another colour's index.
Colours FixedColoursAloneInTheirCells() {
  const Colours palette = ExpectedFixedPalette();
  std::map<int, std::vector<Colour>> byCell;
  for (const Colour& c : palette) {
    // The table repeats some colours, so a colour already recorded for its cell is not added
    // again; a cell counts as alone only when it holds one distinct colour.
    auto& colours = byCell[CellOf(c)];
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  Colours alone;
  for (const auto& [cell, colours] : byCell)
    if (colours.size() == 1) alone.push_back(colours[0]);
  return alone;
}

// A deterministic mix of the given colours.
Colours Mix(const Colours& colours, size_t count, uint32_t seed) {
  Colours pixels;
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential step; bits 16 and up pick the colour, so one seed always yields the
    // same mix.
    seed = seed * 1103515245u + 12345u;
    pixels.push_back(colours[(seed >> 16) % colours.size()]);
  }
  return pixels;
}

TEST(PaletteReducerTest, FixedPaletteFollowsTheTable) {
  const Colours expected = ExpectedFixedPalette();
  // Guards the helper itself before any entry is compared.
  ASSERT_EQ(expected.size(), 256u);
  const auto& fixed = CPaletteReducer::FixedPalette();
  struct Check {
    int index;
    Colour colour;
  };
  const Check checks[] = {
      {0, {0, 0, 0}},         {1, {191, 0, 0}},       {2, {0, 191, 0}},
      {3, {191, 191, 0}},     {4, {0, 0, 191}},       {5, {191, 0, 191}},
      {6, {0, 191, 191}},     {7, {192, 192, 192}},   {8, {192, 220, 192}},
      {9, {166, 202, 240}},   {10, {128, 0, 0}},      {11, {0, 128, 0}},
      {12, {128, 128, 0}},    {13, {0, 0, 128}},      {14, {128, 0, 128}},
      {15, {0, 128, 128}},    {16, {0, 81, 0}},       {17, {81, 81, 0}},
      {22, {0, 133, 0}},      {45, {255, 255, 0}},    {46, {0, 0, 81}},
      {224, {217, 255, 255}}, {225, {196, 196, 196}}, {226, {199, 199, 199}},
      {244, {253, 253, 253}}, {245, {155, 207, 207}}, {246, {255, 251, 240}},
      {247, {160, 160, 164}}, {248, {128, 128, 128}}, {249, {255, 0, 0}},
      {250, {0, 255, 0}},     {251, {255, 255, 0}},   {252, {0, 0, 255}},
      {253, {255, 0, 255}},   {254, {0, 255, 255}},   {255, {255, 255, 255}},
  };
  for (const Check& check : checks) {
    // Entries at the section boundaries are checked against both the reducer's table and the
    // rebuilt one, so a mistake in either shows up before the full comparison.
    SCOPED_TRACE(testing::Message() << "entry " << check.index);
    EXPECT_EQ(fixed[size_t(check.index)], check.colour);
    EXPECT_EQ(expected[size_t(check.index)], check.colour);
  }
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(fixed[i], expected[i]) << "entry " << i;
}

TEST(PaletteReducerTest, FixedModeFillsTheColourTableAndPicksTheNearestEntry) {
  const Colours palette = ExpectedFixedPalette();
  // One colour per cell along a diagonal walk, plus exact colours that occur twice in the table
  // (the earlier entry must win) and colours halfway between two entries.
  Colours pixels;
  // Blue steps by 8, so pixel i lands in blue cell i, while green walks down through the cells and
  // red moves by 40 modulo 256.
  for (int i = 0; i < 32; ++i)
    pixels.push_back({uint8_t(i * 8 + 3), uint8_t(255 - i * 8), uint8_t((i * 8 * 5) % 256)});
  // {0,255,0} and {255,0,255} also appear in the cube section, ahead of entries 250 and 253.
  pixels.push_back({0, 255, 0});
  pixels.push_back({255, 0, 255});
  pixels.push_back({107, 107, 107});
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto source = MakePicture(kind, 5, pixels);
    // The reduction must leave the source's lock count as it found it.
    const int32_t sourceLocks = source->LockCount();
    const auto destination = MakeBitmap(kind);
    CPaletteReducer(2, 0).RunInto(*source, *destination);
    EXPECT_EQ(destination->BitsPerPixel(), 8);
    EXPECT_FALSE(destination->HasAlpha());
    EXPECT_EQ(PaletteOf(*destination), palette);
    // Every palette entry carries 255 in its fourth byte.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(destination->Palette()[4 * i + 3], 255) << i;
    EXPECT_EQ(IndexesOf(*destination), ExpectedPlainIndexes(palette, pixels));
    EXPECT_EQ(source->LockCount(), sourceLocks);
  }
}

TEST(PaletteReducerTest, ColoursOfOneCellShareTheFirstChoice) {
  const Colours palette = ExpectedFixedPalette();
  const Colour a = {192, 192, 192};
  const Colour b = {196, 196, 196};
  // Both colours fall in cell 24 on every channel, while their nearest entries are 7 and 225, so
  // the one index that all pixels get shows which pixel came first.
  ASSERT_EQ(CellOf(a), CellOf(b));
  const int nearestA = Nearest(palette, a[0], a[1], a[2]);
  const int nearestB = Nearest(palette, b[0], b[1], b[2]);
  ASSERT_NE(nearestA, nearestB);  // otherwise sharing could not be observed
  struct Case {
    const char* name;
    Colours pixels;
    int expected;
  };
  const Case cases[] = {{"lighter first", {a, b, b, a}, nearestA},
                        {"darker first", {b, a, a, b}, nearestB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = MakePicture(Kind::kMem, 4, c.pixels);
    const auto destination = Reduce(2, 0, *source);
    // All four pixels take the index chosen for the first pixel in the row.
    EXPECT_EQ(IndexesOf(*destination), std::vector<int>(4, c.expected));
  }
}

TEST(PaletteReducerTest, MedianCutSplitsByTheRules) {
  struct Part {
    Colour colour;
    int count;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    Colours boxCells;  // cells of boxes 8 onwards; all later boxes are zero
  };
  const Case cases[] = {
      {"single colour", {{{200, 100, 50}, 15}}, {{25, 12, 6}}},
      // Longest side is blue; the mean (1 * 3 + 31) / 4 = 8 ends the old box, which keeps the
      // low cell.
      {"two colours", {{{8, 16, 240}, 3}, {{248, 8, 16}, 1}}, {{1, 2, 30}, {31, 1, 2}}},
      // Extent 2 on green: the new box keeps the low cell, the old one the high cell, and the
      // middle cell belongs to neither.
      {"extent two",
       {{{40, 8, 80}, 2}, {{40, 16, 80}, 2}, {{40, 24, 80}, 2}},
       {{5, 3, 10}, {5, 1, 10}}},
      // Red spans most; the box holding the two upper cells has the larger count and splits
      // again.
      {"three colours",
       {{{0, 0, 0}, 1}, {{0, 0, 128}, 1}, {{0, 0, 255}, 1}},
       {{0, 0, 0}, {0, 0, 16}, {0, 0, 31}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Colours pixels;
    // Each part becomes count identical pixels in a column one pixel wide.
    for (const Part& part : c.parts) pixels.insert(pixels.end(), size_t(part.count), part.colour);
    const auto source = MakePicture(Kind::kMem, 1, pixels);
    const auto destination = Reduce(0, 0, *source);

    Colours expected;
    // The first eight entries are the cube corners whatever the input, and the boxes follow; the
    // single colour {200,100,50} lies in cell {25,12,6}, which FromCell turns into {205,98,49}.
    for (const Colour& corner : kCorners) expected.push_back(FromCell(corner));
    for (const Colour& cell : c.boxCells) expected.push_back(FromCell(cell));
    // Entries past the last box are black.
    expected.resize(256, Colour{0, 0, 0});
    EXPECT_EQ(PaletteOf(*destination), expected);
    // Indexes again come from the nearest entry with the per-cell cache, now over the computed
    // palette.
    EXPECT_EQ(IndexesOf(*destination), ExpectedPlainIndexes(expected, pixels));
  }
}

TEST(PaletteReducerTest, PopularityOrdersCellsByCount) {
  struct Part {
    Colour colour;
    int count;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    Colours slotCells;  // cells of slots 8 onwards; later slots are black
  };
  // Cells are scanned red slowest, so among equal counts the cell with less red comes first.
  const Case cases[] = {
      {"counts and ties",
       {{{0, 0, 200}, 3}, {{250, 10, 100}, 5}, {{0, 0, 40}, 3}, {{60, 70, 80}, 1}},
       {{31, 1, 12}, {0, 0, 5}, {0, 0, 25}, {7, 8, 10}}},
      // 70000 pixels count as 65535, tying with the earlier cell that has exactly 65535.
      {"saturation",
       {{{8, 8, 240}, 70000}, {{8, 8, 120}, 65535}, {{8, 8, 16}, 65534}},
       {{1, 1, 15}, {1, 1, 30}, {1, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Colours pixels;
    for (const Part& part : c.parts) pixels.insert(pixels.end(), size_t(part.count), part.colour);
    const auto source = MakePicture(Kind::kMem, 1, pixels);
    // In "counts and ties" the cells are (31,1,12) with 5 pixels, (0,0,5) and (0,0,25) with 3
    // each, then (7,8,10) with 1; the tie puts red 5 before red 25.
    const auto destination = Reduce(1, 0, *source);

    Colours expected;
    // The corners lead here as well, followed by the slots in count order.
    for (const Colour& corner : kCorners) expected.push_back(Scaled(corner));
    for (const Colour& cell : c.slotCells) expected.push_back(Scaled(cell));
    expected.resize(256, Colour{0, 0, 0});
    EXPECT_EQ(PaletteOf(*destination), expected);
    EXPECT_EQ(IndexesOf(*destination), ExpectedPlainIndexes(expected, pixels));
  }
}

TEST(PaletteReducerTest, OrderedDitherAddsTheMatrix) {
  // Row: pixels still to come in the row, mod 4; column: row number mod 4.
  const int matrix[4][4] = {{-7, 1, -5, 3}, {5, -3, 7, -1}, {-4, 4, -6, 2}, {8, 0, 6, -2}};
  const Colours palette = ExpectedFixedPalette();
  const Colour colours[] = {{128, 128, 128}, {252, 2, 128}, {60, 200, 100}};
  const int32_t width = 9, height = 6;
  for (const Colour& colour : colours) {
    SCOPED_TRACE(testing::Message()
                 << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]));
    // A uniform 9 by 6 picture is reduced with the fixed palette and ordered dither.
    const Colours pixels(size_t(width * height), colour);
    const auto source = MakePicture(Kind::kMem, width, pixels);
    const auto destination = Reduce(2, 1, *source);

    Colours dithered;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // At x = 8, y = 0 of the nine-wide row no pixels remain, so the entry is matrix[0][0] = -7
        // and the offset is -14, turning 128 into 114.
        const int offset = 2 * matrix[(width - 1 - x) % 4][y % 4];
        Colour v{};
        // Clamped per channel, so 252 + 16 stays 255 and 2 - 14 stays 0.
        for (int k = 0; k < 3; ++k) v[k] = uint8_t(std::clamp(colour[k] + offset, 0, 255));
        dithered.push_back(v);
      }
    }
    // The dithered values go through the same per-cell cache, so the offset acts only through the
    // cell and nearest entry of the adjusted colour.
    EXPECT_EQ(IndexesOf(*destination), ExpectedPlainIndexes(palette, dithered));
  }
}

TEST(PaletteReducerTest, OrderedDitherKeepsMidGreyWithinItsRange) {
  // 128 + 2 * (-7 ... 8): every index must be the nearest entry of some grey from 114 to 144.
  const Colours palette = ExpectedFixedPalette();
  std::vector<int> allowed;
  // Offsets of -14 to 16 around 128 cover every grey from 114 to 144.
  for (int v = 114; v <= 144; ++v) allowed.push_back(Nearest(palette, v, v, v));
  // Sixteen by sixteen pixels run through every matrix row and column four times.
  const auto source = MakePicture(Kind::kMem, 16, Colours(16 * 16, Colour{128, 128, 128}));
  const auto destination = Reduce(2, 1, *source);
  std::vector<int> seen;
  for (const int index : IndexesOf(*destination)) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), index), allowed.end()) << index;
    if (std::find(seen.begin(), seen.end(), index) == seen.end()) seen.push_back(index);
  }
  // The offsets reach both sides of 128, so the grey is not reduced to a single entry.
  EXPECT_GT(seen.size(), 1u);
}

// Serpentine error diffusion written over a whole-picture error array.
std::vector<int> ExpectedDiffusion(const Colours& palette, const Colours& pixels, int width) {
  const int height = static_cast<int>(pixels.size()) / width;
  // Errors for the whole picture are kept as doubles, with no rounding between pixels.
  std::vector<std::array<double, 3>> error(pixels.size(), {0, 0, 0});
  const auto at = [&](int x, int y) -> std::array<double, 3>* {
    // Returns null outside the picture; y is never negative here, so error leaves only over the
    // sides and the bottom.
    if (x < 0 || x >= width || y >= height) return nullptr;
    return &error[size_t(y) * size_t(width) + size_t(x)];
  };
  std::map<int, int> chosen;
  std::vector<int> indexes(pixels.size());
  for (int y = 0; y < height; ++y) {
    // Even rows run left to right and odd rows right to left, and dx points along the scan.
    const int dx = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = dx == 1 ? i : width - 1 - i;
      const Colour& source = pixels[size_t(y) * size_t(width) + size_t(x)];
      int v[3];
      // The source byte plus its accumulated error is clamped to 0..255 and truncated.
      for (int k = 0; k < 3; ++k)
        v[k] = static_cast<int>(std::clamp(source[k] + (*at(x, y))[k], 0.0, 255.0));
      // The cache is keyed on the cell of the adjusted colour, not of the source pixel.
      auto [it, fresh] = chosen.try_emplace(CellOf({uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])}));
      if (fresh) it->second = Nearest(palette, v[0], v[1], v[2]);
      indexes[size_t(y) * size_t(width) + size_t(x)] = it->second;
      for (int k = 0; k < 3; ++k) {
        // The error is the adjusted value minus the chosen entry, over 16; it goes 7 parts to the
        // next pixel, 3 below and behind, 5 below and 1 below and ahead.
        const double e = (v[k] - palette[size_t(it->second)][k]) / 16.0;
        if (auto* p = at(x + dx, y)) (*p)[k] += 7 * e;
        if (auto* p = at(x - dx, y + 1)) (*p)[k] += 3 * e;
        if (auto* p = at(x, y + 1)) (*p)[k] += 5 * e;
        if (auto* p = at(x + dx, y + 1)) (*p)[k] += e;
      }
    }
  }
  return indexes;
}

TEST(PaletteReducerTest, ErrorDiffusionSpreadsTheError) {
  const Colours palette = ExpectedFixedPalette();
  struct Case {
    const char* name;
    int width;
    Colours pixels;
  };
  // With width 1 only the pixel below receives error; "mixed" is 99 pixels in 9 rows of 11.
  const Case cases[] = {
      {"mid-grey", 7, Colours(35, Colour{100, 100, 100})},
      {"one column", 1, Colours(6, Colour{30, 140, 230})},
      {"mixed", 11, Mix({{10, 20, 30}, {200, 150, 100}, {90, 90, 250}, {255, 255, 255}}, 99, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = MakePicture(Kind::kMem, c.width, c.pixels);
    const auto destination = Reduce(2, 2, *source);
    EXPECT_EQ(IndexesOf(*destination), ExpectedDiffusion(palette, c.pixels, c.width));
  }
}

// Every pixel is a palette colour alone in its cell, so it maps to an entry of exactly its colour,
// its error is zero and nothing spreads; the colours read back must equal the input.
TEST(PaletteReducerTest, ErrorDiffusionKeepsPaletteColours) {
  const Colours colours = FixedColoursAloneInTheirCells();
  // Guards the helper, so that the mix spans many entries.
  ASSERT_GT(colours.size(), 100u);
  const Colours pixels = Mix(colours, 13 * 7, 3);
  const auto source = MakePicture(Kind::kMem, 13, pixels);
  const auto destination = Reduce(2, 2, *source);
  const Colours palette = PaletteOf(*destination);
  Colours result;
  for (const int index : IndexesOf(*destination)) result.push_back(palette[size_t(index)]);
  EXPECT_EQ(result, pixels);
}

// The same kind of colours go to 8 bits and back across every pair of kinds; the comparison covers
// all 36 bytes of each row, alpha included.
TEST(PaletteReducerTest, ThirtyTwoToEightToThirtyTwoIsExactForPaletteColours) {
  const Colours pixels = Mix(FixedColoursAloneInTheirCells(), 9 * 5, 11);
  for (const Kind sourceKind : kAllKinds) {
    for (const Kind targetKind : kAllKinds) {
      SCOPED_TRACE(testing::Message() << KindName(sourceKind) << " -> " << KindName(targetKind));
      const auto source = MakePicture(sourceKind, 9, pixels);
      const auto eight = MakeBitmap(targetKind);
      eight->CopyFrom(*source, 8);
      ASSERT_EQ(eight->BitsPerPixel(), 8);
      const auto back = MakeBitmap(sourceKind);
      back->CopyFrom(*eight, 32);
      ASSERT_EQ(back->Width(), 9);
      ASSERT_EQ(back->Height(), 5);
      for (int32_t y = 0; y < 5; ++y)
        EXPECT_TRUE(std::equal(back->Row(y), back->Row(y) + 36, source->Row(y))) << "row " << y;
    }
  }
}

// For each palette mode with error diffusion, reducing the source onto itself must give the same
// table and indexes as reducing into a separate bitmap, and it leaves the source 8-bit.
TEST(PaletteReducerTest, ReducingIntoItselfMatchesReducingIntoAnother) {
  const Colours pixels = Mix({{10, 20, 30}, {200, 150, 100}, {90, 90, 250}}, 24, 5);
  for (const int paletteMode : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "palette mode " << paletteMode);
    const auto source = MakePicture(Kind::kMem, 6, pixels);
    const auto other = Reduce(paletteMode, 2, *source);
    CPaletteReducer(paletteMode, 2).RunInto(*source, *source);
    EXPECT_EQ(source->BitsPerPixel(), 8);
    EXPECT_EQ(PaletteOf(*source), PaletteOf(*other));
    EXPECT_EQ(IndexesOf(*source), IndexesOf(*other));
  }
}

// Depths other than 32 and modes outside 0..2 carry different codes; after each throw the source
// must hold no locks.
TEST(PaletteReducerTest, RefusesWhatItCannotReduce) {
  struct Case {
    const char* name;
    int bpp;
    int paletteMode;
    int ditherMode;
    int32_t code;
  };
  const Case cases[] = {{"8-bit source", 8, 2, 0, 6},
                        {"1-bit source", 1, 0, 0, 6},
                        {"palette mode 3", 32, 3, 0, 7},
                        {"palette mode -1", 32, -1, 0, 7},
                        {"dither mode 3", 32, 2, 3, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = MakeBitmap(Kind::kMem, 4, 3, c.bpp, false);
    CMemBitmap destination;
    try {
      CPaletteReducer(c.paletteMode, c.ditherMode).RunInto(*source, destination);
      ADD_FAILURE() << "the reduction succeeded";
    } catch (const CTextException& error) {
      EXPECT_EQ(error.GetCode(), c.code);
    }
    EXPECT_EQ(source->LockCount(), 0);
  }
}

}  // namespace
}  // namespace bitmap_test
