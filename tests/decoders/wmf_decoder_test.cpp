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

// Pixels well inside [left, right) x [top, bottom) are red and pixels outside it (one pixel of
// slack for the edge) are white.
void ExpectRedBox(const CImageBitmap& bitmap, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) {
  int wrong = 0;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const bool inside = x >= left + 1 && x < right - 1 && y >= top + 1 && y < bottom - 1;
      const bool outside = x < left - 1 || x > right || y < top - 1 || y > bottom;
      const Bgra p = fwtest::PixelAt(bitmap, x, y);
      if ((inside && p != kRed) || (outside && p != kWhite)) {
        if (++wrong < 5) ADD_FAILURE() << "pixel " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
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

TEST(WmfDecoder, WindowsMetafileRectangleFollowsTheWindow) {
  // Bounds 0..100 at 96 units per inch: a 100 x 100 canvas; the window 200 x 200 maps onto it.
  WmfBuilder wmf(0, 0, 100, 100, 96);
  wmf.Record(0x020B, {0, 0});      // window origin (y, x)
  wmf.Record(0x020C, {200, 200});  // window extent (y, x)
  const int32_t red = static_cast<int32_t>(Rgb(255, 0, 0));
  wmf.Record(0x02FC, {0, static_cast<int16_t>(red & 0xFFFF), static_cast<int16_t>(red >> 16),
                      0});              // solid brush -> object 0
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});  // null pen -> object 1
  wmf.Record(0x012D, {0});
  wmf.Record(0x012D, {1});
  wmf.Record(0x041B, {80, 60, 40, 20});  // rectangle (bottom, right, top, left)
  CMemBitmap bitmap;
  Decode(wmf.Finish(), "box.wmf", bitmap);
  ASSERT_EQ(bitmap.Width(), 100);
  ASSERT_EQ(bitmap.Height(), 100);
  ExpectRedBox(bitmap, 10, 20, 30, 40);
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
