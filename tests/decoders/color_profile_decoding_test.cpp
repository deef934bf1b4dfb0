// The ICC profiles decoders read: JPEG APP2 markers (in one or many chunks), PNG iCCP and the
// TIFF tag, written by the plain libraries; and the profiles that are dropped without failing
// the load (damaged chunks, garbage, oversized, CMYK).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "decoders/auto_decoder.h"
#include "decoders/jpeg_decoder.h"
#include "support/files.h"
#include "support/icc_pictures.h"

namespace {

// Decodes through format detection. The request defaults to 32 bits, and a request of 0 is used
// where the picture's own depth is wanted: the grey JPEG below comes back at 8 bits that way.
void Decode(const std::vector<uint8_t>& file, CMemBitmap& bitmap, int bpp = 32) {
  CAutoDecoder decoder;
  decoder.DecodeMemory(file.data(), file.size(), bitmap, bpp);
}

bool SamePixels(const CMemBitmap& a, const CMemBitmap& b) {
  // Pictures of another size or depth never match, so the row comparison below only runs on
  // bitmaps of the same shape.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel())
    return false;
  // Only the pixel bytes of a row are compared, so any bytes a row carries beyond them do not
  // count.
  const size_t bytes = static_cast<size_t>(CImageBitmap::PixelBytes(a.Width(), a.BitsPerPixel()));
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), bytes) != 0) return false;
  }
  return true;
}

// A small colour picture.
std::vector<uint8_t> Colours(int* width, int* height) {
  return fwtest::FlatBlocks({200, 60, 40, 40, 180, 90, 30, 60, 200, 128, 128, 128}, 16, 2, width,
                            height);
}

// APP2 markers written one by one: "ICC_PROFILE\0", sequence number, count, data.
std::vector<uint8_t> JpegWithMarkers(const std::vector<std::vector<uint8_t>>& markers) {
  int width = 0, height = 0;
  // Every JPEG built here has the same picture, so the pixels of each case can be compared with
  // one plain decode.
  const std::vector<uint8_t> rgb = Colours(&width, &height);
  fwtest::PlainEncodeSettings settings;
  settings.quality = 90;
  // Each marker is written as given, with no check of its numbering or contents, so damaged
  // sequences reach the decoder untouched. An empty list gives a JPEG with no profile at all.
  settings.markers = [&](jpeg_compress_struct& compress) {
    for (const auto& marker : markers) {
      jpeg_write_marker(&compress, JPEG_APP0 + 2, marker.data(),
                        static_cast<unsigned>(marker.size()));
    }
  };
  return fwtest::PlainEncode(rgb.data(), width, height, 3, JCS_RGB, settings);
}

std::vector<uint8_t> IccMarker(int sequence, int count, const uint8_t* data, size_t length) {
  // The 12-byte signature is followed by the sequence number and count, one byte each, so the
  // profile data starts at byte 14 of the marker.
  std::vector<uint8_t> marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  marker.push_back(static_cast<uint8_t>(sequence));
  marker.push_back(static_cast<uint8_t>(count));
  // A length of 0 gives a 14-byte marker with no profile data.
  marker.insert(marker.end(), data, data + length);
  return marker;
}

// The profile in markers of 65519 bytes, numbered in order.
std::vector<std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& profile) {
  // Rounds up. A profile of 140000 bytes gives (140000 + 65518) / 65519 = 3 markers of 65519,
  // 65519 and 8962 bytes. With the 14-byte prefix, 65519 fills the 65533 data bytes a JPEG marker
  // can hold. An empty profile gives no markers.
  const size_t count = (profile.size() + 65518) / 65519;
  std::vector<std::vector<uint8_t>> markers;
  for (size_t i = 0; i < count; ++i) {
    const size_t start = i * 65519;
    // Only the last chunk is shorter than 65519 bytes.
    markers.push_back(IccMarker(int(i + 1), int(count), profile.data() + start,
                                std::min<size_t>(65519, profile.size() - start)));
  }
  return markers;
}

// A Display P3 profile made long by its description, so that it takes three markers.
std::vector<uint8_t> LongProfile() {
  const std::string description(70000, 'P');
  return fwtest::RgbProfile(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, fwtest::SrgbToneCurve(), 4.3,
                            description.c_str());
}

TEST(ColorProfileDecodingTest, ReadsTheProfileOfEachFormat) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const std::vector<uint8_t> longProfile = LongProfile();
  // The size is checked here rather than assumed, since the three-marker case only tests
  // reassembly if the profile exceeds two markers' worth of data.
  ASSERT_GT(longProfile.size(), 2u * 65519u);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = Colours(&width, &height);
  std::vector<uint8_t> grey(static_cast<size_t>(width * height));
  // The grey picture takes the green sample of each RGB pixel.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[3 * i + 1];
  const std::vector<uint8_t> greyProfile = fwtest::GreyProfile(cmsBuildGamma(nullptr, 2.2));

  const std::string tiffPath =
      (std::filesystem::temp_directory_path() / "fw-colour-profile-test.tif").string();
  ASSERT_TRUE(fwtest::WriteTiffWithProfile(tiffPath, rgb, width, height, p3));
  const std::vector<uint8_t> tiff = fwtest::ReadFileBytes(tiffPath);
  std::filesystem::remove(tiffPath);

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"JPEG, one marker", fwtest::JpegWithProfile(rgb, width, height, p3), p3},
      {"JPEG, three markers", fwtest::JpegWithProfile(rgb, width, height, longProfile),
       longProfile},
      {"PNG iCCP, colour", fwtest::PngWithProfile(rgb, width, height, 3, p3), p3},
      {"PNG iCCP, grey", fwtest::PngWithProfile(grey, width, height, 1, greyProfile), greyProfile},
      {"TIFF tag", tiff, p3},
  };
  // Each case gets a fresh bitmap. The width shows that the picture decoded, and the profile must
  // come back byte for byte.
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    CMemBitmap bitmap;
    Decode(c.file, bitmap);
    EXPECT_EQ(bitmap.Width(), width) << c.name;
    EXPECT_EQ(bitmap.ColorProfile(), c.profile) << c.name;
  }

  // A grey JPEG at its own 8 bits keeps its grey profile too, and a thumbnail decode reads it.
  fwtest::PlainEncodeSettings settings;
  settings.markers = [&](jpeg_compress_struct& compress) {
    // libjpeg splits the profile into markers itself here, unlike the hand-built markers of
    // JpegWithMarkers.
    jpeg_write_icc_profile(&compress, greyProfile.data(), unsigned(greyProfile.size()));
  };
  const std::vector<uint8_t> greyJpeg =
      fwtest::PlainEncode(grey.data(), width, height, 1, JCS_GRAYSCALE, settings);
  CMemBitmap greyBitmap;
  Decode(greyJpeg, greyBitmap, 0);
  EXPECT_EQ(greyBitmap.BitsPerPixel(), 8);
  EXPECT_EQ(greyBitmap.ColorProfile(), greyProfile);
  CJPEGDecoder thumbnailDecoder;
  thumbnailDecoder.SetThumbnailBox({4, 4});
  const std::vector<uint8_t> p3Jpeg = fwtest::JpegWithProfile(rgb, width, height, p3);
  CMemBitmap thumbnail;
  thumbnailDecoder.DecodeMemory(p3Jpeg.data(), p3Jpeg.size(), thumbnail, 32);
  EXPECT_EQ(thumbnail.ColorProfile(), p3);
}

// Profiles that are dropped: the picture loads as if it had none.
TEST(ColorProfileDecodingTest, DropsBadProfilesAndLoadsThePicture) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const size_t half = p3.size() / 2;
  std::vector<uint8_t> garbage(3000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  // More than the 4 MiB cap in well-formed chunks: 70 markers of 65519 bytes.
  std::vector<std::vector<uint8_t>> oversized;
  // 70 × 65519 = 4586330 bytes, past the 4194304 bytes of 4 MiB, while every chunk is numbered and
  // counted correctly.
  const std::vector<uint8_t> filler(65519, 0x41);
  for (int i = 1; i <= 70; ++i) {
    std::vector<uint8_t> marker = IccMarker(i, 70, filler.data(), filler.size());
    // Offset 14 is past the signature, sequence and count. It receives the 128-byte ICC header of
    // the P3 profile, so that size alone is left to cause the drop.
    if (i == 1) std::memcpy(marker.data() + 14, p3.data(), 128);  // a plausible header
    oversized.push_back(marker);
  }
  const std::vector<uint8_t> cmyk = fwtest::CmykProfile();

  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> markers;
  } cases[] = {
      {"two chunks with the same number",
       {IccMarker(1, 2, p3.data(), half), IccMarker(1, 2, p3.data() + half, p3.size() - half)}},
      {"a chunk missing", {IccMarker(1, 2, p3.data(), half)}},
      {"chunks out of order, one missing", {Chunks(p3)[0], IccMarker(3, 3, p3.data(), 10)}},
      {"counts that disagree",
       {IccMarker(1, 2, p3.data(), half), IccMarker(2, 3, p3.data() + half, p3.size() - half)}},
      {"sequence number 0", {IccMarker(0, 1, p3.data(), p3.size())}},
      {"an empty chunk", {IccMarker(1, 1, p3.data(), 0)}},
      {"a profile cut short", {IccMarker(1, 1, p3.data(), half)}},
      {"garbage", {IccMarker(1, 1, garbage.data(), garbage.size())}},
      {"oversized", oversized},
      {"CMYK on a colour picture", Chunks(cmyk)},
  };
  // A reference decoded from the same picture with no markers. Each dropped profile must leave the
  // pixels just as this decode does.
  CMemBitmap plain;
  Decode(JpegWithMarkers({}), plain);
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = JpegWithMarkers(c.markers);
    ASSERT_FALSE(file.empty()) << c.name;
    CMemBitmap bitmap;
    // Failing to load counts as a failure, since a bad profile must only be dropped.
    ASSERT_NO_THROW(Decode(file, bitmap)) << c.name;
    EXPECT_TRUE(bitmap.ColorProfile().empty()) << c.name;
    EXPECT_TRUE(SamePixels(bitmap, plain)) << c.name;
  }
}

// A CMYK JPEG with a CMYK profile loads as before, and without the profile: the conversion to
// RGB is our own and the profile does not describe its result.
TEST(ColorProfileDecodingTest, CmykJpegLoadsAsBeforeWithoutItsProfile) {
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = Colours(&width, &height);
  std::vector<uint8_t> cmykPixels;
  // C, M and Y are the inverted RGB samples, and K is fixed at 40.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    cmykPixels.insert(cmykPixels.end(), {uint8_t(255 - rgb[i]), uint8_t(255 - rgb[i + 1]),
                                         uint8_t(255 - rgb[i + 2]), 40});
  }
  const std::vector<uint8_t> cmyk = fwtest::CmykProfile();
  fwtest::PlainEncodeSettings with;
  with.markers = [&](jpeg_compress_struct& compress) {
    jpeg_write_icc_profile(&compress, cmyk.data(), unsigned(cmyk.size()));
  };
  const std::vector<uint8_t> profiled =
      fwtest::PlainEncode(cmykPixels.data(), width, height, 4, JCS_CMYK, with);
  // The same CMYK pixels with no profile serve as the pixel reference.
  const std::vector<uint8_t> plainFile =
      fwtest::PlainEncode(cmykPixels.data(), width, height, 4, JCS_CMYK, {});
  // Confirms that the profile is really in the file, so that an empty profile after decoding means
  // it was dropped, not that it was never written.
  ASSERT_EQ(fwtest::JpegProfile(profiled), cmyk);
  CMemBitmap bitmap, plain;
  Decode(profiled, bitmap);
  Decode(plainFile, plain);
  EXPECT_TRUE(bitmap.ColorProfile().empty());
  EXPECT_TRUE(SamePixels(bitmap, plain));
}

// A bitmap decoded again from a file without a profile does not keep the last file's.
TEST(ColorProfileDecodingTest, ANewDecodeForgetsTheLastProfile) {
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = Colours(&width, &height);
  // The same bitmap is reused for both decodes.
  CMemBitmap bitmap;
  Decode(fwtest::JpegWithProfile(rgb, width, height, fwtest::DisplayP3Profile()), bitmap);
  // The first decode must have set a profile, or the check after the second decode would prove
  // nothing.
  ASSERT_FALSE(bitmap.ColorProfile().empty());
  // An empty profile argument gives a PNG without one.
  Decode(fwtest::PngWithProfile(rgb, width, height, 3, {}), bitmap);
  EXPECT_TRUE(bitmap.ColorProfile().empty());
}

}  // namespace
