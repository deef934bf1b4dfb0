// LoadThumbnail through the binary interface: the fitted size, the upright picture, the reduced
// JPEG decode against the full-size path, other pictures and video frames, and its failures.
// The pictures of fixtures/orientation are described in their SOURCES.tsv.
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "module_client.h"

namespace {

// A picture as the object holds it: 4 bytes per pixel (blue, green, red, fourth), top row first.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

const char* const kBadSize = "Can't load thumbnail: width and height must be at least 1.";

class ThumbnailTest : public fwtest::FramewrightTest {
 protected:
  void SetUp() override {
    FramewrightTest::SetUp();
    ASSERT_EQ(fw->QueryInterface(IID_IFramewright2, reinterpret_cast<void**>(&fw2)), S_OK);
  }
  void TearDown() override {
    if (fw2 != nullptr) fw2->Release();
    FramewrightTest::TearDown();
  }

  static std::string Fixture(const std::string& name) {
    return fwtest::FixturePath("orientation/" + name);
  }

  // The HRESULT and, for a failure, the description.
  std::pair<HRESULT, std::string> Thumbnail(const std::string& path, int32_t width,
                                            int32_t height) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = fw2->LoadThumbnail(wide, width, height);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }
  std::pair<HRESULT, std::string> Load(const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = fw->LoadFromFile(wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  // The object's picture, read back through a picture object (a bottom-up 32-bit DIB).
  Picture Current() {
    const std::vector<uint8_t> dib = PictureDib(fw);
    Picture picture;
    if (dib.size() < 40) return picture;
    picture.width = static_cast<int32_t>(fw::GetLE32(dib.data() + 4));
    picture.height = static_cast<int32_t>(fw::GetLE32(dib.data() + 8));
    const size_t row = 4 * static_cast<size_t>(picture.width);
    if (dib.size() < 40 + row * static_cast<size_t>(picture.height)) return Picture{};
    for (int32_t y = picture.height - 1; y >= 0; --y) {
      const uint8_t* in = dib.data() + 40 + row * static_cast<size_t>(y);
      picture.pixels.insert(picture.pixels.end(), in, in + row);
    }
    return picture;
  }

  // The picture of LoadFromFile, resized with the exact filter to width x height.
  Picture LoadedAndResized(const std::string& path, int32_t width, int32_t height) {
    EXPECT_EQ(Load(path).first, S_OK) << path;
    EXPECT_EQ(fw->Resize(width, height), S_OK);
    return Current();
  }

  IFramewright2* fw2 = nullptr;
};

// Blue, green and red of two pictures of the same size: the largest and the mean absolute
// difference.
struct Difference {
  int largest = 0;
  double mean = 0.0;
};
Difference Compare(const Picture& a, const Picture& b) {
  Difference difference;
  long total = 0;
  long count = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    difference.largest = std::max(difference.largest, d);
    total += d;
    ++count;
  }
  difference.mean = count > 0 ? double(total) / double(count) : 0.0;
  return difference;
}

TEST_F(ThumbnailTest, TheObjectIsAnIFramewright2AndStillAnIFramewright) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      m.getClassObject(CLSID_Framewright, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  IFramewright2* created = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFramewright2, reinterpret_cast<void**>(&created)),
            S_OK);
  factory->Release();
  // An IFramewright client and an IFramewright2 client drive the same object.
  IFramewright* old = nullptr;
  ASSERT_EQ(created->QueryInterface(IID_IFramewright, reinterpret_cast<void**>(&old)), S_OK);
  EXPECT_EQ(old->put_FontHeight(33), S_OK);
  int16_t height = 0;
  EXPECT_EQ(created->get_FontHeight(&height), S_OK);
  EXPECT_EQ(height, 33);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(created->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
            S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFramewright2), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFramewright), S_OK);
  support->Release();
  old->Release();
  created->Release();
}

// The fitted sizes of the 24 x 16 picture, worked by hand: the width binds when 24 * H >= 16 * W,
// and the other side is the rounded proportion (halves up), at least 1. A PNG picture loads in
// full and is resized with the exact filter, so it equals LoadFromFile + Resize to that size.
TEST_F(ThumbnailTest, APictureFitsInsideTheBoxWithItsAspectRatio) {
  struct Case {
    int32_t boxWidth, boxHeight, width, height;
  } cases[] = {
      {12, 8, 12, 8},    // same proportion: 192 = 192, the width binds, 16 * 12 / 24 = 8
      {10, 10, 10, 7},   // 16 * 10 / 24 = 6.67
      {7, 100, 7, 5},    // 16 * 7 / 24 = 4.67
      {100, 5, 8, 5},    // the height binds: 24 * 5 / 16 = 7.5, a half rounds up
      {100, 1, 2, 1},    // 24 / 16 = 1.5
      {1, 1, 1, 1},      // 16 / 24 = 0.67
      {48, 48, 48, 32},  // a smaller picture is enlarged until one side meets its bound
      {24, 16, 24, 16},  // its own size
  };
  const std::string path = Fixture("upright.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxWidth) + " x " + std::to_string(c.boxHeight));
    ASSERT_EQ(Thumbnail(path, c.boxWidth, c.boxHeight).first, S_OK);
    const Picture thumbnail = Current();
    EXPECT_EQ(thumbnail.width, c.width);
    EXPECT_EQ(thumbnail.height, c.height);
    const Picture expected = LoadedAndResized(path, c.width, c.height);
    EXPECT_EQ(thumbnail.pixels, expected.pixels);
  }
}

// Each picture stored_N holds the same upright picture stored turned or mirrored and tagged
// with orientation N. JPEG pictures are compared with ImageMagick's -auto-orient of the same file
// (decoders differ by a level or two); TIFF pictures are lossless and must give upright.png
// exactly. The box is the upright size, so nothing is resized.
TEST_F(ThumbnailTest, EveryOrientationComesOutUpright) {
  IFramewright* reader = CreateFramewright();
  ASSERT_NE(reader, nullptr);
  const auto expected = [&](const std::string& name) {
    std::swap(fw, reader);
    const HRESULT hr = Load(Fixture(name)).first;
    Picture picture = Current();
    std::swap(fw, reader);
    EXPECT_EQ(hr, S_OK) << name;
    return picture;
  };
  const Picture upright = expected("upright.png");
  ASSERT_EQ(upright.width, 24);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("orientation " + std::to_string(n));
    const std::string stem = "stored_" + std::to_string(n);

    ASSERT_EQ(Thumbnail(Fixture(stem + ".jpg"), 24, 16).first, S_OK);
    const Picture jpeg = Current();
    const Picture reference = expected(stem + "_upright.png");
    ASSERT_EQ(jpeg.width, 24);
    ASSERT_EQ(jpeg.height, 16);
    EXPECT_LE(Compare(jpeg, reference).largest, 3);

    ASSERT_EQ(Thumbnail(Fixture(stem + ".tif"), 24, 16).first, S_OK);
    const Picture tiff = Current();
    ASSERT_EQ(tiff.width, 24);
    ASSERT_EQ(tiff.height, 16);
    EXPECT_EQ(Compare(tiff, upright).largest, 0);
  }
  reader->Release();

  // LoadFromFile keeps the picture as stored.
  ASSERT_EQ(Load(Fixture("stored_6.jpg")).first, S_OK);
  EXPECT_EQ(Current().width, 16);
}

// A JPEG picture decoded at a reduced DCT scale and then resized stays close to the full-size
// decode resized to the same size. The boxes take each reduction once (1, 1/2, 1/4, 1/8 for
// the 256 x 192 picture); the sizes are worked by hand as above. photo_6 is the same picture
// stored turned and tagged 6: its full-size path is the upright thumbnail at its own size.
TEST_F(ThumbnailTest, AReducedDecodeStaysCloseToTheFullSizePath) {
  struct Case {
    int32_t boxWidth, boxHeight, width, height;
  } cases[] = {
      {200, 200, 200, 150},  // 192 * 200 / 256 = 150
      {120, 80, 107, 80},    // the height binds: 256 * 80 / 192 = 106.67
      {60, 40, 53, 40},      // 53.33
      {30, 20, 27, 20},      // 26.67
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxWidth) + " x " + std::to_string(c.boxHeight));
    ASSERT_EQ(Thumbnail(Fixture("photo.jpg"), c.boxWidth, c.boxHeight).first, S_OK);
    const Picture thumbnail = Current();
    ASSERT_EQ(thumbnail.width, c.width);
    ASSERT_EQ(thumbnail.height, c.height);
    EXPECT_LE(Compare(thumbnail, LoadedAndResized(Fixture("photo.jpg"), c.width, c.height)).mean,
              2.0);

    ASSERT_EQ(Thumbnail(Fixture("photo_6.jpg"), c.boxWidth, c.boxHeight).first, S_OK);
    const Picture turned = Current();
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    ASSERT_EQ(Thumbnail(Fixture("photo_6.jpg"), 256, 192).first, S_OK);
    ASSERT_EQ(fw->Resize(c.width, c.height), S_OK);
    EXPECT_LE(Compare(turned, Current()).mean, 2.0);
  }
}

// A video gives LoadFromFile's frame, fitted: 160 x 120 into 40 x 40 is 40 x 30.
TEST_F(ThumbnailTest, AVideoGivesTheFrameOfLoadFromFileFitted) {
  const std::string video = fwtest::FixturePath("video/colours_mjpeg.avi");
  ASSERT_EQ(fw->put_StartTime(1.0), S_OK);  // a fixed frame: the automatic choice is random
  ASSERT_EQ(Thumbnail(video, 40, 40).first, S_OK);
  const Picture thumbnail = Current();
  EXPECT_EQ(thumbnail.width, 40);
  EXPECT_EQ(thumbnail.height, 30);
  EXPECT_EQ(thumbnail.pixels, LoadedAndResized(video, 40, 30).pixels);
}

TEST_F(ThumbnailTest, SizesBelowOneAreInvalidArguments) {
  ASSERT_EQ(Thumbnail(Fixture("upright.png"), 24, 16).first, S_OK);
  const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -1}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const auto [hr, description] = Thumbnail(Fixture("photo.jpg"), width, height);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(description, kBadSize);
    // Nothing was loaded: the picture of before stays.
    EXPECT_EQ(Current().width, 24);
  }
}

// Every failure of the load is LoadFromFile's own, with its code and description.
TEST_F(ThumbnailTest, AFailedLoadFailsLikeLoadFromFile) {
  const std::string unknown = WriteTestFile("unknown.bin", std::vector<uint8_t>(64, 0x5A));
  const std::string damaged = WriteTestFile("damaged.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 2});
  const std::string paths[] = {(m_dir / "missing.jpg").string(), unknown, damaged};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto [hr, description] = Thumbnail(path, 10, 10);
    EXPECT_EQ(hr, FW_E_LOAD_FAILED);
    int32_t width = 0;
    EXPECT_EQ(fw->get_Width(&width), S_FALSE);  // no picture afterwards
    const auto loaded = Load(path);
    EXPECT_EQ(hr, loaded.first);
    EXPECT_EQ(description, loaded.second);
  }
}

}  // namespace
