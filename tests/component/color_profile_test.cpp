// Colour profiles through the binary interface: LoadThumbnail converts a Display P3 picture to
// sRGB (held to Little CMS's own transform, ΔE at most 2), KeepColorProfile keeps pixels and
// profile, LoadFromFile keeps the pixels as decoded, saves convert a copy, and sRGB or damaged
// profiles change nothing. Saved files are read back by Pillow (/usr/bin/python3).
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "module_client.h"
#include "support/icc_pictures.h"

namespace {

// Eight colours, most of them beyond what sRGB shows when they are taken as P3 colours.
const std::vector<uint8_t> kColours = {200, 60,  40,  40,  180, 90, 30, 60,  200, 230, 230, 40,
                                       128, 128, 128, 250, 20,  20, 20, 240, 20,  240, 240, 240};
constexpr int kSide = 32;  // of each flat block
constexpr int kAcross = 4;

// Red, green, blue rows, top first.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> profile;  // as Pillow reads it from a file
  const uint8_t* At(int x, int y) const { return pixels.data() + 3 * (size_t(y) * width + x); }
};

// A picture file as Pillow decodes it: its ICC profile and its pixels as RGB.
Rgb ReadWithPillow(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys, struct\n"
      "from PIL import Image\n"
      "image = Image.open(sys.argv[1])\n"
      "icc = image.info.get(\"icc_profile\") or b\"\"\n"
      "rgb = image.convert(\"RGB\")\n"
      "out = sys.stdout.buffer\n"
      "out.write(struct.pack(\"<III\", len(icc), rgb.width, rgb.height) + icc + rgb.tobytes())' " +
      path;
  Rgb result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::vector<uint8_t> out;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.insert(out.end(), buffer, buffer + got);
  pclose(pipe);
  if (out.size() < 12) return result;
  const size_t icc = fw::GetLE32(out.data());
  result.width = static_cast<int>(fw::GetLE32(out.data() + 4));
  result.height = static_cast<int>(fw::GetLE32(out.data() + 8));
  if (out.size() != 12 + icc + size_t(result.width) * size_t(result.height) * 3) return Rgb{};
  result.profile.assign(out.begin() + 12, out.begin() + 12 + static_cast<long>(icc));
  result.pixels.assign(out.begin() + 12 + static_cast<long>(icc), out.end());
  return result;
}

class ColorProfileTest : public fwtest::FramewrightTest {
 protected:
  void SetUp() override {
    FramewrightTest::SetUp();
    ASSERT_EQ(fw->QueryInterface(IID_IFramewright2, reinterpret_cast<void**>(&fw2)), S_OK);
    blocks = fwtest::FlatBlocks(kColours, kSide, kAcross, &width, &height);
  }
  void TearDown() override {
    if (fw2 != nullptr) fw2->Release();
    FramewrightTest::TearDown();
  }

  HRESULT Thumbnail(const std::string& path, int32_t w, int32_t h) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = fw2->LoadThumbnail(wide, w, h);
    m.sysFreeString(wide);
    return hr;
  }
  HRESULT Load(const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = fw->LoadFromFile(wide);
    m.sysFreeString(wide);
    return hr;
  }
  // Saves as JPEG (or BMP) into the test's folder and reads the file back with Pillow.
  Rgb Saved(const char* name, bool bmp = false) {
    const std::string path = (m_dir / name).string();
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = bmp ? fw->SaveToFileAsBmp(wide) : fw->SaveToFileAsJpeg(wide);
    m.sysFreeString(wide);
    EXPECT_EQ(hr, S_OK) << name;
    return ReadWithPillow(path);
  }
  void Keep(bool keep) {
    ASSERT_EQ(fw2->put_KeepColorProfile(keep ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
  }

  // The object's picture through a picture object, as RGB rows.
  Rgb Current() {
    const std::vector<uint8_t> dib = PictureDib(fw);
    Rgb picture;
    if (dib.size() < 40) return picture;
    picture.width = static_cast<int>(fw::GetLE32(dib.data() + 4));
    picture.height = static_cast<int>(fw::GetLE32(dib.data() + 8));
    const size_t row = 4 * size_t(picture.width);
    if (dib.size() < 40 + row * size_t(picture.height)) return Rgb{};
    for (int y = picture.height - 1; y >= 0; --y) {
      const uint8_t* in = dib.data() + 40 + row * size_t(y);
      for (int x = 0; x < picture.width; ++x) {
        picture.pixels.insert(picture.pixels.end(), {in[4 * x + 2], in[4 * x + 1], in[4 * x]});
      }
    }
    return picture;
  }

  // The block colours as libjpeg decodes the file (flat blocks keep them at their centres).
  std::vector<uint8_t> DecodedColours(const std::vector<uint8_t>& jpeg) {
    const fwtest::PlainPicture decoded = fwtest::PlainDecode(jpeg, JCS_RGB);
    std::vector<uint8_t> colours;
    for (size_t block = 0; block < kColours.size() / 3; ++block) {
      const int x = int(block % kAcross) * kSide + kSide / 2;
      const int y = int(block / kAcross) * kSide + kSide / 2;
      const uint8_t* pixel = decoded.pixels.data() + 3 * (size_t(y) * size_t(width) + size_t(x));
      colours.insert(colours.end(), pixel, pixel + 3);
    }
    return colours;
  }

  // The largest ΔE between the picture's block centres (at `scale` of the file's size) and the
  // expected sRGB colours.
  static double LargestDeltaE(const Rgb& picture, const std::vector<uint8_t>& expected,
                              double scale) {
    double largest = 0;
    for (size_t block = 0; block < expected.size() / 3; ++block) {
      const int x = static_cast<int>((int(block % kAcross) * kSide + kSide / 2) * scale);
      const int y = static_cast<int>((int(block / kAcross) * kSide + kSide / 2) * scale);
      largest = std::max(largest, fwtest::SrgbDeltaE(picture.At(x, y), &expected[3 * block]));
    }
    return largest;
  }

  IFramewright2* fw2 = nullptr;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> blocks;
};

TEST_F(ColorProfileTest, KeepColorProfileIsFalseByDefault) {
  VARIANT_BOOL keep = VARIANT_TRUE;
  ASSERT_EQ(fw2->get_KeepColorProfile(&keep), S_OK);
  EXPECT_EQ(keep, VARIANT_FALSE);
  Keep(true);
  ASSERT_EQ(fw2->get_KeepColorProfile(&keep), S_OK);
  EXPECT_EQ(keep, VARIANT_TRUE);
  EXPECT_EQ(fw2->get_KeepColorProfile(nullptr), E_POINTER);
}

// JPEG, PNG and TIFF files with a Display P3 profile thumbnail to sRGB.
TEST_F(ColorProfileTest, ThumbnailsOfDisplayP3AreSrgb) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const std::vector<uint8_t> jpeg = fwtest::JpegWithProfile(blocks, width, height, p3);
  const std::string tiff = (m_dir / "p3.tif").string();
  ASSERT_TRUE(fwtest::WriteTiffWithProfile(tiff, blocks, width, height, p3));
  struct Case {
    std::string path;
    std::vector<uint8_t> colours;  // as decoded, in P3
  } cases[] = {
      {WriteTestFile("p3.jpg", jpeg), DecodedColours(jpeg)},
      {WriteTestFile("p3.png", fwtest::PngWithProfile(blocks, width, height, 3, p3)), kColours},
      {tiff, kColours},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Thumbnail(c.path, width / 2, height / 2), S_OK) << c.path;
    const Rgb thumbnail = Current();
    ASSERT_EQ(thumbnail.width, width / 2) << c.path;
    const std::vector<uint8_t> expected = fwtest::ToSrgb(p3, c.colours);
    EXPECT_LE(LargestDeltaE(thumbnail, expected, 0.5), 2.0) << c.path;
    // Not by chance: the colours as they were differ plainly from their sRGB values.
    double largest = 0;
    for (size_t i = 0; i < expected.size() / 3; ++i) {
      largest = std::max(largest, fwtest::SrgbDeltaE(&c.colours[3 * i], &expected[3 * i]));
    }
    EXPECT_GT(largest, 10.0);
    // The thumbnail is sRGB now: its JPEG carries no profile.
    EXPECT_TRUE(Saved("thumbnail.jpg").profile.empty()) << c.path;
  }
}

// Kept, the thumbnail's pixels are those of the same file without a profile, and the saved
// JPEG carries the profile byte for byte.
TEST_F(ColorProfileTest, KeepColorProfileKeepsPixelsAndEmbedsTheProfile) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const std::string profiled =
      WriteTestFile("p3.jpg", fwtest::JpegWithProfile(blocks, width, height, p3));
  const std::string plain =
      WriteTestFile("plain.jpg", fwtest::JpegWithProfile(blocks, width, height, {}));
  Keep(true);
  ASSERT_EQ(Thumbnail(profiled, width / 2, height / 2), S_OK);
  const Rgb kept = Saved("kept.jpg");
  EXPECT_EQ(kept.profile, p3);
  ASSERT_EQ(Thumbnail(plain, width / 2, height / 2), S_OK);
  const Rgb reference = Saved("reference.jpg");
  EXPECT_TRUE(reference.profile.empty());
  ASSERT_FALSE(kept.pixels.empty());
  EXPECT_EQ(kept.pixels, reference.pixels);
}

// LoadFromFile keeps the pixels as decoded; each save converts a copy and leaves the picture as
// it was; BMP files and picture objects, which carry no profile, are converted even when the
// profile is kept.
TEST_F(ColorProfileTest, LoadFromFileKeepsPixelsAndSavesConvertACopy) {
  const std::vector<uint8_t> p3 = fwtest::DisplayP3Profile();
  const std::vector<uint8_t> jpeg = fwtest::JpegWithProfile(blocks, width, height, p3);
  const std::vector<uint8_t> expected = fwtest::ToSrgb(p3, DecodedColours(jpeg));
  const std::string profiled = WriteTestFile("p3.jpg", jpeg);
  const std::string plain =
      WriteTestFile("plain.jpg", fwtest::JpegWithProfile(blocks, width, height, {}));

  ASSERT_EQ(Load(profiled), S_OK);
  const Rgb converted = Saved("converted.jpg");
  EXPECT_TRUE(converted.profile.empty());
  EXPECT_LE(LargestDeltaE(converted, expected, 1.0), 2.0);
  EXPECT_LE(LargestDeltaE(Current(), expected, 1.0), 2.0);
  Keep(true);
  EXPECT_LE(LargestDeltaE(Saved("kept.bmp", true), expected, 1.0), 2.0);
  EXPECT_LE(LargestDeltaE(Current(), expected, 1.0), 2.0);
  // After all those saves the picture is still the file's pixels with their profile.
  const Rgb kept = Saved("kept.jpg");
  EXPECT_EQ(kept.profile, p3);

  ASSERT_EQ(Load(plain), S_OK);
  const Rgb reference = Saved("reference.jpg");
  ASSERT_FALSE(kept.pixels.empty());
  EXPECT_EQ(kept.pixels, reference.pixels);
}

// An sRGB profile of the file's own is recognised and costs no conversion; a damaged profile is
// dropped without failing the load. Either way the thumbnail equals the plain file's.
TEST_F(ColorProfileTest, SrgbAndDamagedProfilesChangeNothing) {
  ASSERT_EQ(
      Thumbnail(WriteTestFile("plain.jpg", fwtest::JpegWithProfile(blocks, width, height, {})),
                width / 2, height / 2),
      S_OK);
  const Rgb reference = Current();
  std::vector<uint8_t> damaged = fwtest::DisplayP3Profile();
  for (size_t i = 200; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 7);
  const struct {
    const char* name;
    std::vector<uint8_t> profile;
  } cases[] = {{"srgb.jpg", fwtest::SrgbLookalikeProfile()}, {"damaged.jpg", damaged}};
  for (const auto& c : cases) {
    const std::string path =
        WriteTestFile(c.name, fwtest::JpegWithProfile(blocks, width, height, c.profile));
    ASSERT_EQ(Thumbnail(path, width / 2, height / 2), S_OK) << c.name;
    EXPECT_EQ(Current().pixels, reference.pixels) << c.name;
  }
  // Kept, a damaged profile is not embedded: the decoder dropped it.
  Keep(true);
  ASSERT_EQ(Load((m_dir / "damaged.jpg").string()), S_OK);
  const Rgb saved = Saved("damaged-saved.jpg");
  EXPECT_FALSE(saved.pixels.empty());
  EXPECT_TRUE(saved.profile.empty());
}

}  // namespace
