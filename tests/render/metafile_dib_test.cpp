// Device-independent bitmaps as metafile records carry them: every pixel layout, read back as
// colours, with expected values written from the layout definitions.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/metafile_dib.h"
#include "support/le_bytes.h"

namespace {

using Bytes = fwtest::LeBytes;

// A 40-byte header, with the masks or colour table given after it.
Bytes InfoHeader(int32_t width, int32_t height, uint16_t bpp, uint32_t compression = 0,
                 uint32_t used = 0) {
  Bytes h;
  h.U32(40).U32(uint32_t(width)).U32(uint32_t(height)).U16(1).U16(bpp).U32(compression);
  h.U32(0).U32(0).U32(0).U32(used).U32(0);
  return h;
}

struct DibCase {
  const char* name;
  std::vector<uint8_t> header;
  std::vector<uint8_t> bits;
  int32_t width, height;
  std::vector<uint32_t> argbTopRowFirst;  // cairo's 0xAARRGGBB words
};

std::vector<uint32_t> ReadBack(cairo_surface_t* s) {
  std::vector<uint32_t> out;
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) out.push_back(row[x]);
  }
  return out;
}

class DibLayouts : public ::testing::TestWithParam<DibCase> {};

TEST_P(DibLayouts, DecodeToTheColoursOfTheirDefinition) {
  const DibCase& c = GetParam();
  const fw::SharedSurface s = fw::DecodeDib(fw::MetafileBytes(c.header.data(), c.header.size()),
                                            fw::MetafileBytes(c.bits.data(), c.bits.size()), {});
  ASSERT_TRUE(s);
  EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width);
  EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.height);
  EXPECT_EQ(ReadBack(s.get()), c.argbTopRowFirst);
}

std::vector<DibCase> Layouts() {
  std::vector<DibCase> cases;
  {  // 1 bit: table black, white; rows bottom-up, each padded to 4 bytes
    Bytes h = InfoHeader(3, 2, 1);
    h.U32(0x000000).U32(0xFFFFFF);
    cases.push_back({"OneBit",
                     h.v,
                     {0xA0, 0, 0, 0, 0x40, 0, 0, 0},
                     3,
                     2,
                     {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}});
  }
  {  // 4 bits, two used entries: red, blue (table entries are blue, green, red, 0)
    Bytes h = InfoHeader(2, 1, 4, 0, 2);
    h.Raw({0, 0, 255, 0, 255, 0, 0, 0});
    cases.push_back({"FourBit", h.v, {0x10, 0, 0, 0}, 2, 1, {0xFF0000FF, 0xFFFF0000}});
  }
  {  // 8 bits, top-down (negative height)
    Bytes h = InfoHeader(1, -2, 8, 0, 2);
    h.Raw({0, 255, 0, 0, 0, 0, 255, 0});
    cases.push_back(
        {"EightBitTopDown", h.v, {0, 0, 0, 0, 1, 0, 0, 0}, 1, 2, {0xFF00FF00, 0xFFFF0000}});
  }
  {  // 16 bits, 5-5-5: 0x7C00 is full red, 0x001F full blue
    Bytes h = InfoHeader(2, 1, 16);
    cases.push_back({"Sixteen555", h.v, {0x00, 0x7C, 0x1F, 0x00}, 2, 1, {0xFFFF0000, 0xFF0000FF}});
  }
  {  // 16 bits with 5-6-5 masks: 0x07E0 is full green
    Bytes h = InfoHeader(1, 1, 16, 3);
    h.U32(0xF800).U32(0x07E0).U32(0x001F);
    cases.push_back({"Sixteen565", h.v, {0xE0, 0x07, 0, 0}, 1, 1, {0xFF00FF00}});
  }
  {  // 24 bits: blue, green, red bytes
    Bytes h = InfoHeader(1, 2, 24);
    cases.push_back(
        {"TwentyFour", h.v, {10, 20, 30, 0, 40, 50, 60, 0}, 1, 2, {0xFF3C3228, 0xFF1E140A}});
  }
  {  // 32 bits: the fourth byte is not alpha
    Bytes h = InfoHeader(1, 1, 32);
    cases.push_back({"ThirtyTwo", h.v, {1, 2, 3, 0}, 1, 1, {0xFF030201}});
  }
  {  // core header: 12 bytes, three-byte table entries
    Bytes h;
    h.U32(12).U16(1).U16(1).U16(1).U16(1);
    h.Raw({0, 0, 0, 0, 0, 255});
    cases.push_back({"CoreHeader", h.v, {0x80, 0, 0, 0}, 1, 1, {0xFFFF0000}});
  }
  {  // 8-bit run lengths: row 0 (the bottom) = 3 x entry 1, end of line, row 1 = literal 0 1 0
    Bytes h = InfoHeader(3, 2, 8, 1, 2);
    h.Raw({0, 0, 0, 0, 255, 255, 255, 0});
    cases.push_back({"RunLength8",
                     h.v,
                     {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1},
                     3,
                     2,
                     {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
  }
  {  // rows the data does not hold stay transparent: only the bottom row is present
    Bytes h = InfoHeader(1, 2, 24);
    cases.push_back({"MissingRows", h.v, {255, 255, 255, 0}, 1, 2, {0x00000000, 0xFFFFFFFF}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DibLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<DibCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(DibRefusals, DamagedOrUnsupportedHeadersGiveNoImage) {
  const std::vector<uint8_t> bits(64, 0);
  const fw::MetafileBytes noBits(bits.data(), bits.size());
  const std::vector<std::vector<uint8_t>> headers = {
      InfoHeader(0, 1, 24).v,          // no width
      InfoHeader(1, 0, 24).v,          // no height
      InfoHeader(-3, 1, 24).v,         // negative width
      InfoHeader(40000, 1, 24).v,      // wider than a surface can be
      InfoHeader(20000, 20000, 24).v,  // more pixels than the limit allows
      InfoHeader(1, 1, 3).v,           // no such depth
      InfoHeader(1, 1, 24, 1).v,       // run lengths on 24 bits
      InfoHeader(1, 1, 32, 4).v,       // embedded JPEG
      {40, 0, 0, 0, 1, 0},             // header cut short
      {20, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0},  // unknown header size
  };
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_FALSE(fw::DecodeDib(fw::MetafileBytes(headers[i].data(), headers[i].size()), noBits, {}))
        << "header " << i;
  }
}

}  // namespace
