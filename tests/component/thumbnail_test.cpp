// LoadThumbnail through the binary interface: the fitted size, the upright picture (JPEG, TIFF,
// PNG and WebP orientations), the reduced JPEG decode against the full-size path, other pictures
// and video frames, and its failures.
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
// full and is resampled with the thumbnail resampler: where a case names a reference, the
// thumbnail is within one level of it. The references are Pillow's LANCZOS resize of the same
// picture (make_fixtures.sh); at its own size the thumbnail is the picture itself.
TEST_F(ThumbnailTest, APictureFitsInsideTheBoxWithItsAspectRatio) {
  struct Case {
    int32_t boxWidth, boxHeight, width, height;
    const char* reference;
  } cases[] = {
      {12, 8, 12, 8, "upright_lanczos_12x8.png"},  // same proportion: the width binds, 16 * 12 / 24
      {10, 10, 10, 7, "upright_lanczos_10x7.png"},  // 16 * 10 / 24 = 6.67
      {7, 100, 7, 5, nullptr},                      // 16 * 7 / 24 = 4.67
      {100, 5, 8, 5, nullptr},  // the height binds: 24 * 5 / 16 = 7.5, a half rounds up
      {100, 1, 2, 1, nullptr},  // 24 / 16 = 1.5
      {1, 1, 1, 1, nullptr},    // 16 / 24 = 0.67
      {48, 48, 48, 32, "upright_lanczos_48x32.png"},  // a smaller picture is enlarged
      {24, 16, 24, 16, "upright.png"},                // its own size
  };
  const std::string path = Fixture("upright.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxWidth) + " x " + std::to_string(c.boxHeight));
    ASSERT_EQ(Thumbnail(path, c.boxWidth, c.boxHeight).first, S_OK);
    const Picture thumbnail = Current();
    EXPECT_EQ(thumbnail.width, c.width);
    EXPECT_EQ(thumbnail.height, c.height);
    if (c.reference == nullptr) continue;
    ASSERT_EQ(Load(Fixture(c.reference)).first, S_OK);
    const Picture expected = Current();
    ASSERT_EQ(expected.width, c.width);
    EXPECT_LE(Compare(thumbnail, expected).largest, 1);
  }
}

// Each picture stored_N holds the same upright picture stored turned or mirrored and tagged
// with orientation N: JPEG and PNG pictures by EXIF (in an APP1 marker, an eXIf chunk), WebP ones
// by an EXIF chunk, TIFF ones by their Orientation tag. JPEG pictures are compared with
// ImageMagick's -auto-orient of the same file (decoders differ by a level or two); TIFF, PNG and
// lossless WebP pictures must give upright.png exactly, which is what Pillow's
// ImageOps.exif_transpose makes of the PNG and WebP ones (SOURCES.tsv). The box is the upright
// size, so nothing is resized.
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

    for (const char* extension : {".tif", ".png", ".webp"}) {
      SCOPED_TRACE(extension);
      ASSERT_EQ(Thumbnail(Fixture(stem + extension), 24, 16).first, S_OK);
      const Picture lossless = Current();
      ASSERT_EQ(lossless.width, 24);
      ASSERT_EQ(lossless.height, 16);
      EXPECT_EQ(Compare(lossless, upright).largest, 0);
    }
  }
  reader->Release();

  // LoadFromFile keeps the picture as stored.
  for (const char* name : {"stored_6.jpg", "stored_6.png", "stored_8.webp"}) {
    ASSERT_EQ(Load(Fixture(name)).first, S_OK);
    EXPECT_EQ(Current().width, 16) << name;
  }
}

// Turned pictures resized: in a box of 12 x 12 the upright picture fits as 12 x 8, and the
// thumbnails of stored_6 and stored_8 (WebP and PNG) are within one level of Pillow's LANCZOS
// resize of upright.png to 12 x 8 (make_fixtures.sh), as the upright picture's is.
TEST_F(ThumbnailTest, ATurnedPictureIsResizedUpright) {
  ASSERT_EQ(Load(Fixture("upright_lanczos_12x8.png")).first, S_OK);
  const Picture expected = Current();
  for (const char* name :
       {"upright.png", "stored_6.webp", "stored_8.webp", "stored_6.png", "stored_8.png"}) {
    ASSERT_EQ(Thumbnail(Fixture(name), 12, 12).first, S_OK);
    const Picture thumbnail = Current();
    ASSERT_EQ(thumbnail.width, 12) << name;
    ASSERT_EQ(thumbnail.height, 8) << name;
    EXPECT_LE(Compare(thumbnail, expected).largest, 1) << name;
  }
}

// A JPEG picture decoded at a reduced DCT scale and then resampled stays close to Pillow's
// LANCZOS resize of its full-size decode (make_fixtures.sh). The boxes take each reduction once
// (1, 1/2, 1/4, 1/8 for the 256 x 192 picture: the largest that still covers twice the fitted
// size); the sizes are worked by hand as above. photo_6 is the same picture stored turned and
// tagged 6, so its thumbnails come out the same.
TEST_F(ThumbnailTest, AReducedDecodeStaysCloseToTheFullSizePath) {
  // Decoders differ by a level here and there (Pillow's libjpeg takes the integer DCT and
  // smooth chroma upsampling, ours the float DCT and plain upsampling), and photo_6 was saved
  // again after turning, so the bound is on the mean difference; when this was written the
  // means were 0.05 to 0.41 and no difference was above 3.
  struct Case {
    int32_t boxWidth, boxHeight, width, height;
  } cases[] = {
      {200, 200, 200, 150},  // 192 * 200 / 256 = 150; no reduction
      {60, 40, 53, 40},      // the height binds: 256 * 40 / 192 = 53.33; 1/2
      {30, 20, 27, 20},      // 26.67; 1/4
      {15, 10, 13, 10},      // 13.33; 1/8
  };
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    ASSERT_EQ(Load(Fixture("photo_lanczos_" + size + ".png")).first, S_OK);
    const Picture expected = Current();
    for (const char* name : {"photo.jpg", "photo_6.jpg"}) {
      ASSERT_EQ(Thumbnail(Fixture(name), c.boxWidth, c.boxHeight).first, S_OK);
      const Picture thumbnail = Current();
      ASSERT_EQ(thumbnail.width, c.width);
      ASSERT_EQ(thumbnail.height, c.height);
      const Difference difference = Compare(thumbnail, expected);
      EXPECT_LE(difference.mean, 0.6) << name;
      EXPECT_LE(difference.largest, 4) << name;
    }
  }
}

// bars.jpg is 250 x 186, no multiple of 8: decoded at 1/8 (into 15 x 10) or 1/4 (into 30 x 20),
// its last block on each side is partly padding, and the picture covers 31.25 x 23.25 or
// 62.5 x 46.5 decoded pixels from the top left. Stored turned (bars_3 half a turn, bars_8 a
// quarter), that corner moves, and the thumbnail must follow it to stay on the full-size path,
// Pillow's LANCZOS resize of the full decode. Sharp bars make a misplaced sample show: taking the
// whole decoded bitmap for the picture gave means of 4.2 to 9.6 here; the right stretch gives
// 1.8 to 4.3 (what the reduced DCT does to bars 5 pixels wide).
TEST_F(ThumbnailTest, APartlyPaddedLastBlockStaysWhereThePictureEnds) {
  struct Case {
    int32_t boxWidth, boxHeight;
    const char* reference;
    double mean;
  } cases[] = {{15, 10, "bars_lanczos_13x10.png", 5.0}, {30, 20, "bars_lanczos_27x20.png", 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    ASSERT_EQ(Load(Fixture(c.reference)).first, S_OK);
    const Picture expected = Current();
    for (const char* name : {"bars.jpg", "bars_3.jpg", "bars_8.jpg"}) {
      ASSERT_EQ(Thumbnail(Fixture(name), c.boxWidth, c.boxHeight).first, S_OK);
      const Picture thumbnail = Current();
      ASSERT_EQ(thumbnail.width, expected.width);
      ASSERT_EQ(thumbnail.height, expected.height);
      EXPECT_LE(Compare(thumbnail, expected).mean, c.mean) << name;
    }
  }
}

// A video gives LoadFromFile's frame, fitted, exactly as that frame saved as a picture does:
// 160 x 120 into 40 x 40 is 40 x 30.
TEST_F(ThumbnailTest, AVideoGivesTheFrameOfLoadFromFileFitted) {
  const std::string video = fwtest::FixturePath("video/colours_mjpeg.avi");
  ASSERT_EQ(fw->put_StartTime(1.0), S_OK);  // a fixed frame: the automatic choice is random
  ASSERT_EQ(Thumbnail(video, 40, 40).first, S_OK);
  const Picture thumbnail = Current();
  EXPECT_EQ(thumbnail.width, 40);
  EXPECT_EQ(thumbnail.height, 30);

  ASSERT_EQ(Load(video).first, S_OK);
  const std::string frame = (m_dir / "frame.bmp").string();
  BSTR wide = Wide(frame.c_str());
  ASSERT_EQ(fw->SaveToFileAsBmp(wide), S_OK);
  m.sysFreeString(wide);
  ASSERT_EQ(Thumbnail(frame, 40, 40).first, S_OK);
  EXPECT_EQ(thumbnail.pixels, Current().pixels);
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
