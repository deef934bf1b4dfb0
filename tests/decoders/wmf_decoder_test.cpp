// Metafiles built record by record: the size rule, where shapes, text and bitmaps land under the
// mappings, the depth rule, and damaged or hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/wmf_decoder.h"
#include "support/body_decoder.h"
#include "support/pixels.h"
#include "wmf_metafile_builder.h"

namespace {

using fwtest::Bgra;
using fwtest::ByteWriter;
using fwtest::EmfBuilder;
using fwtest::Rgb;
using fwtest::WmfBuilder;

constexpr Bgra kWhite{255, 255, 255, 255};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
constexpr Bgra kYellow{0, 255, 255, 255};
constexpr int32_t kStock = static_cast<int32_t>(0x80000000u);
constexpr int32_t kNullPen = kStock | 8;

// EMF record types used here.
enum : uint32_t {
  kSetWindowExtEx = 9,
  kSetViewportExtEx = 11,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kSelectObject = 37,
  kCreateBrushIndirect = 39,
  kRectangle = 43,
  kBeginPath = 59,
  kEndPath = 60,
  kFillPath = 62,
  kSelectClipPath = 67,
  kExtSelectClipRgn = 75,
  kPolygon = 3,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutW = 84,
};

// Decodes bytes as the file `name` (the name decides between WMF and EMF), with the decoder's
// own failure reports.
int Decode(const std::vector<uint8_t>& file, const char* name, CImageBitmap& bitmap, int bpp = 32) {
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  source.Open(name, static_cast<int32_t>(file.size()));
  fwtest::BodyDecoder<CWMFDecoder> decoder;
  return decoder.Decode(source, bitmap, bpp);
}

// A solid red brush with no pen selected, so that shapes are exactly their fill.
void SelectRedFill(EmfBuilder& emf) {
  emf.Record(kSelectObject, {kNullPen});
  emf.Record(kCreateBrushIndirect, {1, 0, static_cast<int32_t>(Rgb(255, 0, 0)), 0});
  emf.Record(kSelectObject, {1});
}

struct ColourBox {
  Bgra colour;
  int32_t left, top, right, bottom;
};

// Pixels well inside a box [left, right) x [top, bottom) have its colour, and pixels clear of
// every box are white (one pixel of slack at each edge).
void ExpectBoxes(const CImageBitmap& bitmap, const std::vector<ColourBox>& boxes) {
  int wrong = 0;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const Bgra p = fwtest::PixelAt(bitmap, x, y);
      bool clear = true;
      for (const ColourBox& b : boxes) {
        const bool inside =
            x >= b.left + 1 && x < b.right - 1 && y >= b.top + 1 && y < b.bottom - 1;
        if (inside && p != b.colour && ++wrong < 5) ADD_FAILURE() << "pixel " << x << ", " << y;
        clear = clear && (x < b.left - 1 || x > b.right || y < b.top - 1 || y > b.bottom);
      }
      if (clear && p != kWhite && ++wrong < 5) ADD_FAILURE() << "pixel " << x << ", " << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

void ExpectRedBox(const CImageBitmap& bitmap, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) {
  ExpectBoxes(bitmap, {{kRed, left, top, right, bottom}});
}

std::vector<int32_t> Floats(std::initializer_list<float> values) {
  ByteWriter w;
  for (float v : values) w.F32(v);
  std::vector<int32_t> out(values.size());
  std::memcpy(out.data(), w.bytes.data(), w.bytes.size());
  return out;
}

TEST(WmfDecoder, PlaceableHeaderAt1440UnitsPerInchGives96By48) {
  const auto file = WmfBuilder(0, 0, 1440, 720, 1440).Finish();
  CMemBitmap bitmap;
  Decode(file, "picture.wmf", bitmap);
  EXPECT_EQ(bitmap.Width(), 96);   // 1440 * 96 / 1440
  EXPECT_EQ(bitmap.Height(), 48);  // 720 * 96 / 1440
}

TEST(WmfDecoder, EmptyFrameGives320By200White) {
  const auto file = EmfBuilder(0, 0).Finish();
  CMemBitmap bitmap;
  EXPECT_EQ(Decode(file, "picture.emf", bitmap), 32);
  ASSERT_EQ(bitmap.Width(), 320);
  ASSERT_EQ(bitmap.Height(), 200);
  EXPECT_TRUE(bitmap.HasAlpha());
  EXPECT_EQ(fwtest::PixelAt(bitmap, 0, 0), kWhite);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 319, 199), kWhite);
}

TEST(WmfDecoder, MeasureSizeFollowsTheFrameAndTheName) {
  // 1000 x 800 hundredths of a mm on a device of 1000 pixels per 100 mm: 100 x 80.
  const auto file = EmfBuilder(1000, 800).Finish();
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  source.Open("x.EMF.bak", static_cast<int32_t>(file.size()));
  int32_t width = 0, height = 0;
  EXPECT_TRUE(CWMFDecoder::MeasureSize(source, width, height));
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 80);
  // The same bytes under a WMF name are no Windows metafile.
  source.Open("x.wmf", static_cast<int32_t>(file.size()));
  EXPECT_FALSE(CWMFDecoder::MeasureSize(source, width, height));
}

struct BoxCase {
  const char* name;
  std::function<void(EmfBuilder&)> setup;
  std::vector<int32_t> rectangle;    // logical
  int32_t left, top, right, bottom;  // where it lands on the 100 x 80 canvas
  std::function<void(EmfBuilder&)> after = [](EmfBuilder&) {};
};

// A clip region of one rectangle in device units, replacing the clip.
std::vector<int32_t> RegionRecord(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {48, 5, 32, 1, 1, 16, l, t, r, b, l, t, r, b};
}

class FilledRectangle : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FilledRectangle, LandsOnTheMappedPixels) {
  const BoxCase& c = GetParam();
  EmfBuilder emf(1000, 800);
  c.setup(emf);
  SelectRedFill(emf);
  emf.Record(kRectangle, c.rectangle);
  c.after(emf);
  CMemBitmap bitmap;
  Decode(emf.Finish(), "box.emf", bitmap);
  ASSERT_EQ(bitmap.Width(), 100);
  ASSERT_EQ(bitmap.Height(), 80);
  ExpectRedBox(bitmap, c.left, c.top, c.right, c.bottom);
}

std::vector<BoxCase> BoxCases() {
  std::vector<BoxCase> cases;
  cases.push_back({"Text", [](EmfBuilder&) {}, {10, 20, 30, 40}, 10, 20, 30, 40});
  // Window 200 x 200 onto viewport 100 x 100: everything at half size.
  cases.push_back({"Anisotropic",
                   [](EmfBuilder& e) {
                     e.Record(kSetMapMode, {8});
                     e.Record(kSetWindowExtEx, {200, 200});
                     e.Record(kSetViewportExtEx, {100, 100});
                   },
                   {20, 40, 60, 80},
                   10,
                   20,
                   30,
                   40});
  // Window 100 x 100 onto viewport 200 x 100: x doubles, y stays.
  cases.push_back({"AnisotropicUneven",
                   [](EmfBuilder& e) {
                     e.Record(kSetMapMode, {8});
                     e.Record(kSetWindowExtEx, {100, 100});
                     e.Record(kSetViewportExtEx, {200, 100});
                   },
                   {5, 20, 20, 40},
                   10,
                   20,
                   40,
                   40});
  // x' = 2x + 5, y' = 2y + 5.
  cases.push_back({"WorldTransform",
                   [](EmfBuilder& e) {
                     e.Record(kSetWorldTransform, Floats({2, 0, 0, 2, 5, 5}));
                   },
                   {0, 0, 10, 10},
                   5,
                   5,
                   25,
                   25});
  // A SaveDC / RestoreDC pair brings the identity back.
  cases.push_back({"RestoreDcUndoesTheTransform",
                   [](EmfBuilder& e) {
                     e.Record(kSaveDc, {});
                     e.Record(kSetWorldTransform, Floats({3, 0, 0, 3, 0, 0}));
                     e.Record(kRestoreDc, {-1});
                   },
                   {10, 20, 30, 40},
                   10,
                   20,
                   30,
                   40});
  // Each clip keeps the part left of x = 20.
  cases.push_back({"IntersectClipRect",
                   [](EmfBuilder& e) {
                     e.Record(kIntersectClipRect, {0, 0, 20, 100});
                   },
                   {10, 20, 30, 40},
                   10,
                   20,
                   20,
                   40});
  cases.push_back({"ExcludeClipRect",
                   [](EmfBuilder& e) {
                     e.Record(kExcludeClipRect, {20, 0, 100, 100});
                   },
                   {10, 20, 30, 40},
                   10,
                   20,
                   20,
                   40});
  cases.push_back({"ClipRegion",
                   [](EmfBuilder& e) { e.Record(kExtSelectClipRgn, RegionRecord(0, 0, 20, 100)); },
                   {10, 20, 30, 40},
                   10,
                   20,
                   20,
                   40});
  cases.push_back({"ClipPath",
                   [](EmfBuilder& e) {
                     e.Record(kBeginPath, {});
                     e.Record(kRectangle, {0, 0, 20, 100});
                     e.Record(kEndPath, {});
                     e.Record(kSelectClipPath, {5});
                   },
                   {10, 20, 30, 40},
                   10,
                   20,
                   20,
                   40});
  // Inside a path bracket the rectangle only becomes the path, which FillPath paints.
  cases.push_back({"FilledPath",
                   [](EmfBuilder& e) { e.Record(kBeginPath, {}); },
                   {10, 20, 30, 40},
                   10,
                   20,
                   30,
                   40,
                   [](EmfBuilder& e) {
                     e.Record(kEndPath, {});
                     e.Record(kFillPath, {0, 0, 0, 0});
                   }});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Mappings, FilledRectangle, ::testing::ValuesIn(BoxCases()),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Windows metafiles: their own mapping, and the box of what they draw on the canvas ----

// Placeable bounds from 0, 0 at 1440 units per inch (so 15 units to a pixel); a null pen (slot
// 0), a red brush (slot 1, selected) and a blue one (slot 2).
WmfBuilder RedAndBlue(int16_t right, int16_t bottom) {
  WmfBuilder wmf(0, 0, right, bottom, 1440);
  wmf.CreatePen(5, 0, 0).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 0, 0)).CreateSolidBrush(Rgb(0, 0, 255)).SelectObject(1);
  return wmf;
}

// A red shape, then mapping records, then a blue shape. Where each lands follows from the
// mapping formula, device = (logical - window origin) * viewport extent / window extent +
// viewport origin, starting from MM_TEXT, with the box of both shapes in device pixels
// stretched over the canvas.
struct TwoShapeCase {
  const char* name;
  int16_t right, bottom;  // placeable bounds
  std::function<void(WmfBuilder&)> draw;
  ColourBox red, blue;  // on the canvas
};

class WmfMapping : public ::testing::TestWithParam<TwoShapeCase> {};

TEST_P(WmfMapping, PlacesBothShapesByTheFormula) {
  const TwoShapeCase& c = GetParam();
  WmfBuilder wmf = RedAndBlue(c.right, c.bottom);
  c.draw(wmf);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "shapes.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), c.right / 15);
  ASSERT_EQ(bitmap.Height(), c.bottom / 15);
  ExpectBoxes(bitmap, {c.red, c.blue});
}

// libwmf (wmf2gd 0.2.12, run on the same bytes at the same size) puts the blue shape on the
// same pixels in the cases marked so. It disagrees where it departs from the formula: it takes
// the viewport origin with the opposite sign, keeps fixed-mode y growing downwards, and draws a
// shape made before a change of mapping mode at another size than it measured it.
const TwoShapeCase kTwoShapeCases[] = {
    // Red in MM_TEXT: 0..100. Blue: x (250..350 - 200) * 2 = 100..300, y (300..500 - 100) / 2
    // = 100..200. The box 300 x 200 fills 96 x 64: 0.32 pixels a unit. (libwmf: blue alike.)
    {"AnisotropicWindowAwayFromTheOrigin",
     1440,
     960,
     [](WmfBuilder& w) {
       w.Rectangle(0, 0, 100, 100);
       w.MapMode(8).WindowOrg(200, 100).WindowExt(100, 100).ViewportExt(200, 50);
       w.SelectObject(2).Rectangle(250, 300, 350, 500);
     },
     {kRed, 0, 0, 32, 32},
     {kBlue, 32, 32, 96, 64}},
    // The same with the viewport origin at (-100, 50): blue x 0..200, y 150..250. The box
    // 200 x 250 fills 80 x 100: 0.4 pixels a unit.
    {"ViewportOrigin",
     1200,
     1500,
     [](WmfBuilder& w) {
       w.Rectangle(0, 0, 100, 100);
       w.MapMode(8).WindowOrg(200, 100).WindowExt(100, 100).ViewportExt(200, 50);
       w.ViewportOrg(-100, 50);
       w.SelectObject(2).Rectangle(250, 300, 350, 500);
     },
     {kRed, 0, 0, 40, 40},
     {kBlue, 0, 60, 80, 100}},
    // Viewport 400 x 200 over window 100 x 100 shrinks to 200 x 200: blue x 100..200, y 0..100
    // (anisotropic it would be 200..400). The box 200 x 100 fills 96 x 48. (libwmf: blue alike.)
    {"IsotropicAdjustsTheViewport",
     1440,
     720,
     [](WmfBuilder& w) {
       w.Rectangle(0, 0, 100, 100);
       w.MapMode(7).WindowExt(100, 100).ViewportExt(400, 200);
       w.SelectObject(2).Rectangle(50, 0, 100, 50);
     },
     {kRed, 0, 0, 48, 48},
     {kBlue, 48, 0, 96, 48}},
    // Twips at 96 dpi: 15 to a pixel, y growing upwards. Blue (1440, -1440)..(2880, -2880) is
    // 96..192 on both axes. The box 192 x 192 fills 96 x 96.
    {"TwipsTurnYUpwards",
     1440,
     1440,
     [](WmfBuilder& w) {
       w.Rectangle(0, 0, 96, 96);
       w.MapMode(6).SelectObject(2).Rectangle(1440, -1440, 2880, -2880);
     },
     {kRed, 0, 0, 48, 48},
     {kBlue, 48, 48, 96, 96}},
    // Window origin offset to (-50, -100), viewport 10 x 10 scaled to 20 x 5 over window
    // 10 x 10: blue x (0..50 + 50) * 2 = 100..200, y (0..200 + 100) / 2 = 50..150. The box
    // 200 x 150 fills 96 x 72. (libwmf: red and blue alike.)
    {"OffsetAndScaleBetweenShapes",
     1440,
     1080,
     [](WmfBuilder& w) {
       w.MapMode(8).WindowExt(10, 10).ViewportExt(10, 10).Rectangle(0, 0, 100, 100);
       w.OffsetWindowOrg(-50, -100).ScaleViewportExt(2, 1, 1, 2);
       w.SelectObject(2).Rectangle(0, 0, 50, 200);
     },
     {kRed, 0, 0, 48, 48},
     {kBlue, 48, 24, 96, 72}},
    // RestoreDC brings back the saved mapping: red at 4 pixels a unit is 0..100, blue at 1 is
    // 100..200 wide and 0..100 high. The box 200 x 100 fills 96 x 48. (libwmf: blue alike.)
    {"RestoreDcBringsTheMappingBack",
     1440,
     720,
     [](WmfBuilder& w) {
       w.MapMode(8).WindowExt(10, 10).ViewportExt(10, 10);
       w.Record(0x001E, {}).ViewportExt(40, 40).Rectangle(0, 0, 25, 25);
       w.Record(0x0127, {-1}).SelectObject(2).Rectangle(100, 0, 200, 100);
     },
     {kRed, 0, 0, 48, 48},
     {kBlue, 48, 0, 96, 48}},
};

INSTANTIATE_TEST_SUITE_P(Records, WmfMapping, ::testing::ValuesIn(kTwoShapeCases),
                         [](const ::testing::TestParamInfo<TwoShapeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WmfDecoder, WidePenCountsTowardTheDrawing) {
  // A pen 20 units wide around 100..200: the drawing spans 90..210, 120 units over 96 pixels.
  // The pen covers 0..16 and 80..96, the red fill 16..80; libwmf renders the same bytes alike.
  WmfBuilder wmf(0, 0, 1440, 1440, 1440);
  wmf.CreatePen(0, 20, Rgb(0, 0, 0)).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 0, 0)).SelectObject(1);
  wmf.Rectangle(100, 100, 200, 200);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "pen.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 96);
  const Bgra kBlack{0, 0, 0, 255};
  for (const auto& [at, colour] : {std::pair{1, kBlack},
                                   {14, kBlack},
                                   {18, kRed},
                                   {48, kRed},
                                   {78, kRed},
                                   {82, kBlack},
                                   {94, kBlack}}) {
    EXPECT_EQ(fwtest::PixelAt(bitmap, at, 48), colour) << "x " << at;
    EXPECT_EQ(fwtest::PixelAt(bitmap, 48, at), colour) << "y " << at;
  }
}

TEST(WmfDecoder, DrawingThatFillsItsWindowKeepsItsPlacement) {
  // The window 200 x 200 means nothing in MM_TEXT; a background over it makes the drawing's
  // box the same 200 x 200, over 100 x 100 pixels.
  WmfBuilder wmf(0, 0, 100, 100, 96);
  wmf.WindowOrg(0, 0).WindowExt(200, 200);
  wmf.CreatePen(5, 0, 0).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 255, 255)).SelectObject(1).Rectangle(0, 0, 200, 200);
  wmf.CreateSolidBrush(Rgb(255, 0, 0)).SelectObject(2).Rectangle(20, 40, 60, 80);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "box.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 100);
  ASSERT_EQ(bitmap.Height(), 100);
  ExpectRedBox(bitmap, 10, 20, 30, 40);
}

TEST(WmfDecoder, MetafileThatDrawsNothingIsWhite) {
  WmfBuilder wmf(0, 0, 1440, 1440, 1440);
  wmf.MapMode(8).WindowOrg(-500, 700).WindowExt(3, 9).ViewportExt(-40, 2);
  wmf.CreatePen(0, 5, Rgb(255, 0, 0)).SelectObject(0);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "empty.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 96);
  ExpectBoxes(bitmap, {});
}

TEST(WmfDecoder, StretchDiBitsScalesTheImage) {
  // 2 x 2 pixels stretched over 40 x 40 at (20, 20): four 20 x 20 quadrants.
  const fwtest::Dib dib =
      fwtest::MakeDib24(2, {{Rgb(255, 0, 0), Rgb(0, 255, 0)}, {Rgb(0, 0, 255), Rgb(255, 255, 0)}});
  ByteWriter w;
  for (int32_t v : {0, 0, 0, 0, 20, 20, 0, 0, 2, 2}) w.I32(v);
  const uint32_t offBmi = 80;
  const uint32_t offBits = offBmi + static_cast<uint32_t>(dib.header.size());
  w.U32(offBmi);
  w.U32(static_cast<uint32_t>(dib.header.size()));
  w.U32(offBits);
  w.U32(static_cast<uint32_t>(dib.bits.size()));
  w.U32(0);           // colours are RGB
  w.U32(0x00CC0020);  // copy
  w.I32(40);
  w.I32(40);
  w.Append(dib.header);
  w.Append(dib.bits);
  EmfBuilder emf(1000, 800);
  emf.Raw(kStretchDiBits, w.bytes);
  CMemBitmap bitmap;
  Decode(emf.Finish(), "image.emf", bitmap);
  const struct {
    int32_t x, y;
    Bgra colour;
  } spots[] = {{21, 21, kRed},   {38, 38, kRed},   {41, 21, kGreen},  {58, 38, kGreen},
               {21, 41, kBlue},  {38, 58, kBlue},  {41, 41, kYellow}, {58, 58, kYellow},
               {18, 30, kWhite}, {61, 30, kWhite}, {30, 61, kWhite},  {30, 18, kWhite}};
  for (const auto& s : spots) {
    EXPECT_EQ(fwtest::PixelAt(bitmap, s.x, s.y), s.colour) << s.x << ", " << s.y;
  }
}

// A font record: LOGFONTW with the given height and face.
std::vector<uint8_t> FontRecord(int32_t handle, int32_t height, const char* face) {
  ByteWriter w;
  w.I32(handle);
  w.I32(height);
  for (int i = 0; i < 3; ++i) w.I32(0);
  w.I32(400);
  w.U32(0);  // italic, underline, strike-out, charset
  w.U32(0);  // precisions, quality, pitch
  const std::string name = face;
  for (size_t i = 0; i < 32; ++i) w.U16(i < name.size() ? static_cast<uint16_t>(name[i]) : 0);
  return w.bytes;
}

std::vector<uint8_t> TextRecord(int32_t x, int32_t y, const std::u16string& text) {
  ByteWriter w;
  for (int i = 0; i < 4; ++i) w.I32(0);  // bounds
  w.U32(1);                              // graphics mode
  w.F32(1);
  w.F32(1);
  w.I32(x);
  w.I32(y);
  w.U32(static_cast<uint32_t>(text.size()));
  w.U32(76);  // the string right after the fixed part
  w.U32(0);   // options
  for (int i = 0; i < 4; ++i) w.I32(0);
  w.U32(0);  // no advances
  for (char16_t c : text) w.U16(c);
  while (w.bytes.size() % 4 != 0) w.U8(0);
  return w.bytes;
}

struct Ink {
  int count = 0;
  int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Where the dark pixels are.
Ink FindInk(const CImageBitmap& bitmap) {
  Ink ink;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const Bgra p = fwtest::PixelAt(bitmap, x, y);
      if (p[0] + p[1] + p[2] < 3 * 128) {
        ++ink.count;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
    }
  }
  return ink;
}

Ink DrawText(uint32_t align, int32_t x, int32_t y) {
  EmfBuilder emf(1000, 800);
  emf.Raw(kExtCreateFontIndirectW, FontRecord(1, -20, "DejaVu Sans"));
  emf.Record(kSelectObject, {1});
  emf.Record(kSetBkMode, {1});  // transparent
  emf.Record(kSetTextColor, {0});
  emf.Record(kSetTextAlign, {static_cast<int32_t>(align)});
  emf.Raw(kExtTextOutW, TextRecord(x, y, u"HHH"));
  CMemBitmap bitmap;
  Decode(emf.Finish(), "text.emf", bitmap);
  return FindInk(bitmap);
}

TEST(WmfDecoder, TextSitsWhereItsAlignmentPutsIt) {
  // Left and top: the reference point is the top-left corner of the text.
  const Ink topLeft = DrawText(0, 10, 10);
  ASSERT_GT(topLeft.count, 0);
  EXPECT_GE(topLeft.left, 10);
  EXPECT_LE(topLeft.left, 14);
  EXPECT_GE(topLeft.top, 10);
  EXPECT_LE(topLeft.top, 16);
  EXPECT_LE(topLeft.bottom, 32);
  // Right (2) and bottom (8): the reference point is the bottom-right corner.
  const Ink bottomRight = DrawText(2 | 8, 90, 70);
  ASSERT_GT(bottomRight.count, 0);
  EXPECT_LE(bottomRight.right, 90);
  EXPECT_GE(bottomRight.right, 84);
  EXPECT_LE(bottomRight.bottom, 70);
  EXPECT_GE(bottomRight.top, 45);
  // Centre (6) on the baseline (24): ink balanced around x = 50 and standing on y = 40.
  const Ink centred = DrawText(6 | 24, 50, 40);
  ASSERT_GT(centred.count, 0);
  EXPECT_NEAR((centred.left + centred.right) / 2.0, 50, 2);
  EXPECT_GE(centred.bottom, 38);
  EXPECT_LE(centred.bottom, 40);
}

// What a Windows metafile draws includes its text, by the text's cell, and its bitmaps, by
// their destination: a yellow square at 0..10 and "HHH" from (100, 100) down and to the right
// make one box, so the text lies in its lower right part, reaching nearly to the edges.
TEST(WmfDecoder, TextCountsTowardTheDrawingByItsCell) {
  WmfBuilder wmf(0, 0, 1440, 1440, 1440);
  wmf.CreatePen(5, 0, 0).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 255, 0)).SelectObject(1).Rectangle(0, 0, 10, 10);
  ByteWriter font;  // a log font: height -20, weight 400, face "DejaVu Sans"
  for (int16_t v : {-20, 0, 0, 0, 400}) font.I16(v);
  for (int i = 0; i < 8; ++i) font.U8(0);
  for (char c : std::string("DejaVu Sans")) font.U8(static_cast<uint8_t>(c));
  font.U8(0);
  wmf.Raw(0x02FB, font.bytes).SelectObject(2);
  wmf.Record(0x0102, {1});  // transparent background
  ByteWriter text;          // count, characters, y, x
  text.I16(3);
  for (char c : std::string("HHH")) text.U8(static_cast<uint8_t>(c));
  text.U8(0);
  text.I16(100);
  text.I16(100);
  wmf.Raw(0x0521, text.bytes);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "text.wmf", bitmap);
  const Ink ink = FindInk(bitmap);
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, 96 * 6 / 10);  // the text starts at 100 of some 145 units
  EXPECT_GE(ink.top, 96 * 6 / 10);
  EXPECT_GE(ink.right, 96 * 9 / 10);
  EXPECT_GE(ink.bottom, 96 * 8 / 10);
  EXPECT_LT(ink.right, 96);
  EXPECT_LT(ink.bottom, 96);
}

TEST(WmfDecoder, BitmapCountsTowardTheDrawingByItsDestination) {
  // A red square at 0..100 and a 2 x 2 bitmap stretched over 100..200: the box 200 x 200 fills
  // 96 x 96, the bitmap its lower right quarter, one quadrant per pixel.
  WmfBuilder wmf(0, 0, 1440, 1440, 1440);
  wmf.CreatePen(5, 0, 0).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 0, 0)).SelectObject(1).Rectangle(0, 0, 100, 100);
  const fwtest::Dib dib =
      fwtest::MakeDib24(2, {{Rgb(0, 255, 0), Rgb(0, 0, 255)}, {Rgb(255, 255, 0), Rgb(0, 255, 0)}});
  ByteWriter stretch;  // raster operation, usage, source h, w, y, x, destination h, w, y, x
  stretch.U32(0x00CC0020);
  for (int16_t v : {0, 2, 2, 0, 0, 100, 100, 100, 100}) stretch.I16(v);
  stretch.Append(dib.header);
  stretch.Append(dib.bits);
  wmf.Raw(0x0F43, stretch.bytes);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "bitmap.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 96);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 24, 24), kRed);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 60, 60), kGreen);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 84, 60), kBlue);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 60, 84), kYellow);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 84, 84), kGreen);
  EXPECT_EQ(fwtest::PixelAt(bitmap, 84, 24), kWhite);
}

TEST(WmfDecoder, PaletteGivesEightBitsOnlyForRequestZero) {
  EmfBuilder emf(1000, 800);
  SelectRedFill(emf);
  emf.Record(kRectangle, {10, 20, 30, 40});
  const auto file = emf.Finish({Rgb(255, 0, 0), Rgb(0, 0, 255)});
  CMemBitmap eight;
  EXPECT_EQ(Decode(file, "pal.emf", eight, 0), 8);
  ASSERT_EQ(eight.BitsPerPixel(), 8);
  const uint8_t* table = eight.Palette();
  EXPECT_EQ((Bgra{table[0], table[1], table[2], table[3]}), kRed);
  EXPECT_EQ((Bgra{table[4], table[5], table[6], table[7]}), kBlue);
  EXPECT_EQ((Bgra{table[8], table[9], table[10], table[11]}), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(eight.Row(25)[15], 0);  // red is entry 0
  CMemBitmap full;
  EXPECT_EQ(Decode(file, "pal.emf", full, 32), 32);
  EXPECT_EQ(full.BitsPerPixel(), 32);
  EXPECT_EQ(fwtest::PixelAt(full, 15, 25), kRed);
  // Without a palette a request of 0 gives 32 bits.
  CMemBitmap plain;
  EXPECT_EQ(Decode(EmfBuilder(1000, 800).Finish(), "plain.emf", plain, 0), 32);
}

// ---- damaged and hostile files ----

int32_t FailureCode(const std::vector<uint8_t>& file, const char* name) {
  CMemBitmap bitmap;
  try {
    Decode(file, name, bitmap);
  } catch (const CTextException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST(WmfDecoderHostile, NotAMetafileFailsWithTheLoadText) {
  EXPECT_EQ(FailureCode({1, 2, 3}, "x.emf"), ERR_UNSUPPORTED_FORMAT);
  EXPECT_EQ(FailureCode({}, "x.wmf"), ERR_UNSUPPORTED_FORMAT);
  auto badSignature = EmfBuilder(1000, 800).Finish();
  badSignature[40] = 'X';
  EXPECT_EQ(FailureCode(badSignature, "x.emf"), ERR_UNSUPPORTED_FORMAT);
}

TEST(WmfDecoderHostile, HugeFrameIsRefusedBeforeAllocating) {
  // 2e9 hundredths of a mm wide at 10 pixels per mm.
  EXPECT_EQ(FailureCode(EmfBuilder(2000000000, 2000000000).Finish(), "big.emf"),
            ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(FailureCode(WmfBuilder(-32768, -32768, 32767, 32767, 1).Finish(), "big.wmf"),
            ERR_IMAGE_TOO_LARGE);
}

TEST(WmfDecoderHostile, EveryTruncationFailsCleanlyOrRendersPartially) {
  EmfBuilder emf(1000, 800);
  SelectRedFill(emf);
  emf.Record(kPolygon, {0, 0, 0, 0, 3, 10, 10, 50, 10, 30, 40});
  emf.Record(kRectangle, {10, 20, 30, 40});
  const auto file = emf.Finish();
  for (size_t cut = 0; cut < file.size(); ++cut) {
    const std::vector<uint8_t> part(file.begin(), file.begin() + cut);
    CMemBitmap bitmap;
    try {
      Decode(part, "cut.emf", bitmap);
      EXPECT_EQ(bitmap.Width(), 100) << cut;
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT) << cut;
      EXPECT_LT(cut, 88u) << "only a cut header may fail";
    }
  }
}

TEST(WmfDecoderHostile, LyingCountsAndSizesDrawNothingOfThatRecord) {
  EmfBuilder emf(1000, 800);
  SelectRedFill(emf);
  emf.Record(kPolygon, {0, 0, 0, 0, 0x7FFFFFFF, 10, 10});           // far more points than bytes
  emf.Record(8, {0, 0, 0, 0, 0x40000000, 3, 3, 1, 1, 2, 2, 3, 3});  // poly-polygon, lying counts
  emf.Record(kSelectObject, {0x7FFF});                              // no such object
  emf.Record(kCreateBrushIndirect, {0x7FFFFFFF, 0, 0, 0});          // handle beyond the table
  ByteWriter dib;  // a bitmap of negative width in a stretch record
  for (int32_t v : {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, 40, 120, 16, 0, 0xCC0020, 40, 40}) {
    dib.I32(v);
  }
  for (int32_t v : {40, -4, 4, 0x00180001, 0, 0, 0, 0, 0, 0}) dib.I32(v);
  for (int i = 0; i < 4; ++i) dib.I32(-1);
  emf.Raw(kStretchDiBits, dib.bytes);
  emf.Record(kRectangle, {10, 20, 30, 40});  // still drawn after all that
  CMemBitmap bitmap;
  Decode(emf.Finish(), "lies.emf", bitmap);
  ExpectRedBox(bitmap, 10, 20, 30, 40);
}

TEST(WmfDecoderHostile, DeepSaveDcRecursionStaysBounded) {
  EmfBuilder emf(1000, 800);
  SelectRedFill(emf);
  for (int i = 0; i < 100000; ++i) emf.Record(kSaveDc, {});
  emf.Record(kSetWorldTransform, Floats({3, 0, 0, 3, 0, 0}));
  emf.Record(kRestoreDc, {-100000});  // back to the state before the first save
  emf.Record(kRestoreDc, {-5});       // nothing left to restore: ignored
  emf.Record(kRectangle, {10, 20, 30, 40});
  CMemBitmap bitmap;
  Decode(emf.Finish(), "deep.emf", bitmap);
  ExpectRedBox(bitmap, 10, 20, 30, 40);
}

TEST(WmfDecoderHostile, AbsurdMappingsDoNotMoveTheDrawing) {
  WmfBuilder wmf(0, 0, 1500, 1500, 1440);  // 100 x 100
  wmf.CreatePen(5, 0, 0).SelectObject(0);
  wmf.CreateSolidBrush(Rgb(255, 0, 0)).SelectObject(1);
  // A shape far beyond any canvas, then thousands of mapping records that overflow or refuse.
  wmf.MapMode(8).WindowExt(1, 1).ViewportExt(32767, 32767);
  wmf.Rectangle(-32768, -32768, 32767, 32767);
  for (int i = 0; i < 20000; ++i) {
    wmf.OffsetWindowOrg(32767, -32768).OffsetViewportOrg(-32768, 32767);
    wmf.ScaleViewportExt(32767, 1, 32767, 1).ScaleWindowExt(1, 32767, 1, 0);
    wmf.WindowExt(0, 5).ViewportExt(5, 0).MapMode(static_cast<int16_t>(i % 10));
  }
  // Back to plain pixels: a white background and a red quarter.
  wmf.MapMode(1).WindowOrg(0, 0).ViewportOrg(0, 0);
  wmf.CreateSolidBrush(Rgb(255, 255, 255)).SelectObject(2).Rectangle(0, 0, 200, 200);
  wmf.SelectObject(1).Rectangle(0, 0, 100, 100);
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "absurd.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 100);
  ExpectRedBox(bitmap, 0, 0, 50, 50);
}

TEST(WmfDecoderHostile, ZeroRecordSizeEndsPlaybackWithoutLooping) {
  EmfBuilder emf(1000, 800);
  SelectRedFill(emf);
  emf.Record(kRectangle, {10, 20, 30, 40});
  auto file = emf.Finish();
  // Turn the end-of-file record into one of size 0.
  file[file.size() - 20 + 4] = 0;
  CMemBitmap bitmap;
  Decode(file, "zero.emf", bitmap);
  ExpectRedBox(bitmap, 10, 20, 30, 40);
}

}  // namespace
