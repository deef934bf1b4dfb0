// The editing methods through the binary interface: argument checks, texts and HRESULTs.
#include <fstream>
#include <vector>

#include "module_client.h"
#include "support/bmp_builder.h"

namespace {

class EditingTest : public fwtest::FramewrightTest {
 protected:
  // Loads a 24-bit picture whose pixel (x, y) is blue x, green y, red 7.
  void LoadGradient(int32_t width, int32_t height) {
    std::vector<uint8_t> rows;
    const int32_t padded = (3 * width + 3) / 4 * 4;
    for (int32_t stored = 0; stored < height; ++stored) {
      for (int32_t x = 0; x < width; ++x) {
        rows.push_back(uint8_t(x));
        rows.push_back(uint8_t(height - 1 - stored));
        rows.push_back(7);
      }
      rows.resize(rows.size() + padded - 3 * width, 0);
    }
    const auto file =
        fwtest::MakeBmp({.width = width, .height = height, .bitCount = 24}, {}, {}, rows);
    LoadPicture("gradient.bmp", file);
  }

  std::pair<int32_t, int32_t> Size() {
    int32_t width = 0, height = 0;
    fw->get_Width(&width);
    fw->get_Height(&height);
    return {width, height};
  }
};

TEST_F(EditingTest, ChecksComeInTheirOrder) {
  // Without a picture: the zero check first, then the picture check.
  EXPECT_EQ(fw->Resize(0, 10), E_INVALIDARG);
  EXPECT_EQ(ErrorDescription(),
            "Cannot resize to width or height = 0. Pass non-zero values to this method!");
  EXPECT_EQ(fw->FastResize(10, 0), E_INVALIDARG);
  EXPECT_EQ(fw->Resize(10, 10), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to resize, but picture didn't loaded");
  EXPECT_EQ(fw->Crop(5, 0, 5, 10), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorDescription(), "Can't crop the picture (bad parameters)");
  EXPECT_EQ(fw->Crop(0, 0, 10, 10), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to crop, but picture didn't loaded");
  EXPECT_EQ(fw->Rotate(1.0), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to rotate, but picture didn't loaded");
  EXPECT_EQ(fw->Flip(VARIANT_TRUE, VARIANT_FALSE), FW_E_NO_PICTURE);
  EXPECT_EQ(ErrorDescription(), "You are trying to flip, but picture isn't loaded");
}

TEST_F(EditingTest, ResizeAndItsFailures) {
  LoadGradient(20, 10);
  ASSERT_EQ(fw->Resize(20, 10), S_OK);
  EXPECT_EQ(Size(), std::make_pair(20, 10));
  ASSERT_EQ(fw->Resize(40, 5), S_OK);
  EXPECT_EQ(Size(), std::make_pair(40, 5));
  ASSERT_EQ(fw->FastResize(8, 9), S_OK);
  EXPECT_EQ(Size(), std::make_pair(8, 9));
  // Negative and absurd sizes fail cleanly and keep the picture.
  for (const auto& [w, h] : {std::pair{-5, 10}, std::pair{10, -1}, std::pair{100000, 100000}}) {
    EXPECT_EQ(fw->Resize(w, h), FW_E_RESIZE_FAILED) << w << " x " << h;
    EXPECT_EQ(ErrorDescription(), "Can't resize the picture");
    EXPECT_EQ(fw->FastResize(w, h), FW_E_RESIZE_FAILED) << w << " x " << h;
  }
  EXPECT_EQ(Size(), std::make_pair(8, 9));
}

TEST_F(EditingTest, CropRectangleRules) {
  LoadGradient(30, 20);
  const std::vector<uint8_t> before = PictureDib(fw);
  EXPECT_EQ(fw->Crop(0, 0, 31, 20), DISP_E_EXCEPTION);
  EXPECT_EQ(fw->Crop(-1, 0, 30, 20), DISP_E_EXCEPTION);
  EXPECT_EQ(fw->Crop(5, 0, 5, 10), DISP_E_EXCEPTION);
  EXPECT_EQ(ErrorDescription(), "Can't crop the picture (bad parameters)");
  ASSERT_EQ(fw->Crop(0, 0, 30, 20), S_OK);
  EXPECT_EQ(PictureDib(fw), before);
  ASSERT_EQ(fw->Crop(10, 11, 12, 13), S_OK);
  EXPECT_EQ(Size(), std::make_pair(2, 2));
  const std::vector<uint8_t> dib = PictureDib(fw);
  // Top-left pixel of the crop is the old (10, 11): blue 10, green 11. Rows are bottom-up.
  ASSERT_EQ(dib.size(), 40u + 2 * 8);
  EXPECT_EQ(dib[40 + 8], 10);
  EXPECT_EQ(dib[40 + 9], 11);
}

TEST_F(EditingTest, RotateInDegreesEqualsRadians) {
  LoadGradient(5, 3);
  const std::vector<uint8_t> original = PictureDib(fw);
  ASSERT_EQ(fw->Rotate(0.0), S_OK);
  EXPECT_EQ(PictureDib(fw), original);
  ASSERT_EQ(fw->Rotate(3.141592653589793 / 2), S_OK);
  const std::vector<uint8_t> radians = PictureDib(fw);
  EXPECT_NE(radians, original);

  IFramewright* other = CreateFramewright();
  std::swap(fw, other);
  LoadGradient(5, 3);
  fw->put_AngleUnit(AU_Degrees);
  ASSERT_EQ(fw->Rotate(90.0), S_OK);
  EXPECT_EQ(PictureDib(fw), radians);
  std::swap(fw, other);
  other->Release();
}

TEST_F(EditingTest, FlipMirrorsTheCorners) {
  LoadGradient(4, 3);
  const std::vector<uint8_t> original = PictureDib(fw);
  ASSERT_EQ(fw->Flip(VARIANT_FALSE, VARIANT_FALSE), S_OK);
  EXPECT_EQ(PictureDib(fw), original);
  ASSERT_EQ(fw->Flip(VARIANT_TRUE, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Size(), std::make_pair(4, 3));
  const std::vector<uint8_t> dib = PictureDib(fw);
  // The old (0, 0) (blue 0, green 0) is now at (3, 2), the last pixel of the first stored row.
  ASSERT_EQ(dib.size(), 40u + 3 * 16);
  EXPECT_EQ(dib[40 + 12], 0);
  EXPECT_EQ(dib[40 + 13], 0);
  // And the old (3, 2) is now at (0, 0), the first pixel of the last stored row.
  EXPECT_EQ(dib[40 + 2 * 16], 3);
  EXPECT_EQ(dib[40 + 2 * 16 + 1], 2);
}

}  // namespace
