// The canvas size a metafile header gives, including the headers that name no usable size.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/metafile_frame.h"
#include "support/le_bytes.h"

namespace {

using Bytes = fwtest::LeBytes;

// Placeable header, the standard header, the given records (words), the end record.
std::vector<uint8_t> Wmf(bool placeable, int16_t l, int16_t t, int16_t r, int16_t b,
                         uint16_t unitsPerInch, std::vector<uint16_t> records = {}) {
  Bytes f;
  if (placeable) {
    f.U32(0x9AC6CDD7).U16(0).U16(uint16_t(l)).U16(uint16_t(t)).U16(uint16_t(r));
    f.U16(uint16_t(b)).U16(unitsPerInch).U32(0).U16(0);
  }
  f.U16(1).U16(9).U16(0x300).U32(0).U16(0).U32(0).U16(0);
  for (uint16_t w : records) f.U16(w);
  f.U32(3).U16(0);
  return f.v;
}

std::vector<uint8_t> Emf(int32_t fl, int32_t ft, int32_t fr, int32_t fb, int32_t dx, int32_t dy,
                         int32_t mx, int32_t my) {
  Bytes f;
  f.U32(1).U32(88);
  for (int i = 0; i < 4; ++i) f.U32(0);
  f.U32(uint32_t(fl)).U32(uint32_t(ft)).U32(uint32_t(fr)).U32(uint32_t(fb));
  f.U32(0x464D4520).U32(0x10000).U32(108).U32(2).U16(1).U16(0).U32(0).U32(0).U32(0);
  f.U32(uint32_t(dx)).U32(uint32_t(dy)).U32(uint32_t(mx)).U32(uint32_t(my));
  f.U32(14).U32(20).U32(0).U32(16).U32(20);
  return f.v;
}

struct SizeCase {
  const char* name;
  std::vector<uint8_t> file;
  fw::MetafileKind kind;
  int32_t width, height;
};

class FrameSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSize, FollowsTheSizeRule) {
  const SizeCase& c = GetParam();
  fw::MetafileFrame frame;
  ASSERT_TRUE(fw::ReadMetafileFrame(c.file.data(), c.file.size(), c.kind, frame));
  EXPECT_EQ(frame.width, c.width);
  EXPECT_EQ(frame.height, c.height);
}

// Expected sizes worked out by hand from the rule: placeable (right - left) * 96 / units per
// inch; EMF (frame right - left) * device pixels / (millimetres * 100); integer division
// truncating towards zero; 0 or less becomes 320 x 200.
INSTANTIATE_TEST_SUITE_P(
    Headers, FrameSize,
    ::testing::Values(
        SizeCase{"Placeable", Wmf(true, 0, 0, 1440, 720, 1440), fw::MetafileKind::kWmf, 96, 48},
        SizeCase{"PlaceableOffset", Wmf(true, -100, 50, 900, 1050, 1000), fw::MetafileKind::kWmf,
                 96, 96},
        // 100 * 96 / 1000 = 9; 10 * 96 / 1000 = 0, which becomes 200.
        SizeCase{"PlaceableTruncates", Wmf(true, 0, 0, 100, 10, 1000), fw::MetafileKind::kWmf, 9,
                 200},
        SizeCase{"PlaceableReversed", Wmf(true, 100, 100, 0, 0, 96), fw::MetafileKind::kWmf, 320,
                 200},
        SizeCase{"PlaceableNoUnits", Wmf(true, 0, 0, 100, 100, 0), fw::MetafileKind::kWmf, 320,
                 200},
        // A plain WMF: its first window extent, one unit per pixel (record: size 5 words,
        // function 0x020C, y then x).
        SizeCase{"PlainWindowExtent", Wmf(false, 0, 0, 0, 0, 0, {5, 0, 0x020C, 60, 80}),
                 fw::MetafileKind::kWmf, 80, 60},
        SizeCase{"PlainNothing", Wmf(false, 0, 0, 0, 0, 0), fw::MetafileKind::kWmf, 320, 200},
        SizeCase{"Emf", Emf(0, 0, 2970, 2100, 1000, 800, 200, 160), fw::MetafileKind::kEmf, 148,
                 105},  // 2970*1000/20000 = 148.5; 2100*800/16000 = 105
        // 2000 * 100 / 1000 = 200; 1000 * 100 / 1000 = 100.
        SizeCase{"EmfOffsetFrame", Emf(-1000, -500, 1000, 500, 100, 100, 10, 10),
                 fw::MetafileKind::kEmf, 200, 100},
        SizeCase{"EmfEmptyFrame", Emf(0, 0, 0, 0, 100, 100, 10, 10), fw::MetafileKind::kEmf, 320,
                 200},
        SizeCase{"EmfNoMillimetres", Emf(0, 0, 1000, 1000, 100, 100, 0, 0), fw::MetafileKind::kEmf,
                 320, 200}),
    [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST(FrameRefusals, WrongKindOrDamagedHeaderIsNoMetafile) {
  fw::MetafileFrame frame;
  const auto emf = Emf(0, 0, 100, 100, 10, 10, 1, 1);
  const auto wmf = Wmf(true, 0, 0, 100, 100, 96);
  EXPECT_FALSE(fw::ReadMetafileFrame(emf.data(), emf.size(), fw::MetafileKind::kWmf, frame));
  EXPECT_FALSE(fw::ReadMetafileFrame(wmf.data(), wmf.size(), fw::MetafileKind::kEmf, frame));
  EXPECT_FALSE(fw::ReadMetafileFrame(emf.data(), 87, fw::MetafileKind::kEmf, frame));
  EXPECT_FALSE(fw::ReadMetafileFrame(wmf.data(), 30, fw::MetafileKind::kWmf, frame));
  EXPECT_FALSE(fw::ReadMetafileFrame(nullptr, 0, fw::MetafileKind::kEmf, frame));
}

}  // namespace
