// The JPEG writer embeds the bitmap's RGB colour profile in APP2 markers, read back by libjpeg;
// other profiles and none leave the file without markers, and the pixels are the same either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "encoders/jpeg_encoder.h"
#include "support/icc_pictures.h"

namespace {

std::vector<uint8_t> Encode(const CImageBitmap& bitmap) {
  CJPEGEncoder encoder;
  encoder.SetQuality(90);
  encoder.EncodeToMemory("test", bitmap);
  return std::vector<uint8_t>(encoder.GetMemData(), encoder.GetMemData() + encoder.GetMemSize());
}

TEST(JpegProfileTest, EmbedsRgbProfilesInOneOrManyMarkers) {
  CMemBitmap bitmap;
  bitmap.Create(40, 24, 32, false);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < 4 * bitmap.Width(); ++x) bitmap.Row(y)[x] = uint8_t(x * 3 + y * 5);
  }
  const std::vector<uint8_t> plain = Encode(bitmap);
  ASSERT_TRUE(fwtest::JpegProfile(plain).empty());
  const fwtest::PlainPicture plainPixels = fwtest::PlainDecode(plain, JCS_RGB);

  const std::string description(100000, 'D');
  struct Case {
    const char* name;
    std::vector<uint8_t> profile;
    bool embedded;
  } cases[] = {
      {"Display P3", fwtest::DisplayP3Profile(), true},
      {"four markers",
       fwtest::RgbProfile(0.68, 0.32, 0.265, 0.69, 0.15, 0.06, fwtest::SrgbToneCurve(), 4.3,
                          description.c_str()),
       true},
      // The file's samples are YCbCr made from RGB: no grey profile describes them.
      {"grey", fwtest::GreyProfile(cmsBuildGamma(nullptr, 2.2)), false},
  };
  for (const Case& c : cases) {
    bitmap.SetColorProfile(c.profile);
    const std::vector<uint8_t> file = Encode(bitmap);
    EXPECT_EQ(fwtest::JpegProfile(file), c.embedded ? c.profile : std::vector<uint8_t>()) << c.name;
    const fwtest::PlainPicture pixels = fwtest::PlainDecode(file, JCS_RGB);
    EXPECT_EQ(pixels.error, "") << c.name;
    EXPECT_EQ(pixels.pixels, plainPixels.pixels) << c.name;
  }
}

}  // namespace
