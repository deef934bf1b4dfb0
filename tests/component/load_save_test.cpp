// Loading and saving through the binary interface.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

#include "module_client.h"
#include "support/bmp_builder.h"
#include "support/dispatch_stubs.h"

namespace {

// A page host of the test's own: a scripting context whose Response collects the bytes. Both
// live on the test's stack, so their reference counts are not kept.
template <typename Interface>
class HostObject : public fwtest::WithoutDispatch<Interface> {
 public:
  // Keeps a reference to the IID. Only the global IID constants are passed in, so the reference
  // stays valid.
  explicit HostObject(const IID& iid) : m_iid(iid) {}
  // Hands out this for IUnknown, IDispatch and its own interface, without adding a reference.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_iid) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts that never reach zero, so the objects are never deleted by the code under test.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

 private:
  const IID& m_iid;
};

class TestResponse : public HostObject<IResponse> {
 public:
  TestResponse() : HostObject(IID_IResponse) {}
  // Accepts only a one-dimensional byte safe array and appends its first bound's element count of
  // bytes. Calls accumulate, so a test that saves more than once clears written in between.
  HRESULT BinaryWrite(VARIANT data) override {
    if (data.vt != (VT_ARRAY | VT_UI1) || data.parray == nullptr) return E_INVALIDARG;
    const auto* bytes = static_cast<const uint8_t*>(data.parray->pvData);
    written.insert(written.end(), bytes, bytes + data.parray->rgsabound[0].cElements);
    return S_OK;
  }
  std::vector<uint8_t> written;
};

class TestContext : public HostObject<IScriptingContext> {
 public:
  TestContext() : HostObject(IID_IScriptingContext) {}
  HRESULT get_Request(IDispatch**) override { return E_NOTIMPL; }
  // Hands out the member Response without a reference count, which matches HostObject's fixed
  // counts.
  HRESULT get_Response(IResponse** out) override {
    *out = &response;
    return S_OK;
  }
  HRESULT get_Server(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_Session(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_Application(IDispatch**) override { return E_NOTIMPL; }
  TestResponse response;
};

class LoadSaveTest : public fwtest::FramewrightTest {
 protected:
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    return WriteTestFile(name, bytes);
  }

  std::vector<uint8_t> Read(const std::string& path) { return fwtest::ReadFileBytes(path); }

  // Calls a method taking a file name; returns its HRESULT and, for a failure, the description.
  std::pair<HRESULT, std::string> CallWithName(HRESULT (IFramewright::*method)(BSTR),
                                               const std::string& name) {
    // The BSTR is freed right after the call. The description is read only when the call fails.
    BSTR wide = Wide(name.c_str());
    const HRESULT hr = std::invoke(method, fw, wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  // get_Width fails when no picture is loaded, so its HRESULT tells whether one is present.
  bool HasPicture() {
    int32_t width = 0;
    return fw->get_Width(&width) == S_OK;
  }

  // A 24-bit BMP whose pixel (x, y) is blue x, green y, red 7.
  std::string GradientBmp(const char* name, int32_t width, int32_t height) {
    std::vector<uint8_t> rows;
    // BMP rows are padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes padded to
    // 16, and width 2 gives 6 bytes padded to 8.
    const int32_t padded = (3 * width + 3) / 4 * 4;
    for (int32_t stored = 0; stored < height; ++stored) {
      // BMP stores the bottom row first, so stored row 0 is y = height - 1.
      const int32_t y = height - 1 - stored;
      for (int32_t x = 0; x < width; ++x) {
        rows.push_back(uint8_t(x));
        rows.push_back(uint8_t(y));
        rows.push_back(7);
      }
      rows.resize(rows.size() + padded - 3 * width, 0);
    }
    return Write(name,
                 fwtest::MakeBmp({.width = width, .height = height, .bitCount = 24}, {}, {}, rows));
  }
};

TEST_F(LoadSaveTest, LoadOutcomesAndTheirDescriptions) {
  // A 1 x 1 picture fails to load; the expected description ends right after ". " with no reason.
  const std::string onePixel = GradientBmp("one.bmp", 1, 1);
  const std::string twoPixels = GradientBmp("two.bmp", 2, 1);
  const std::string unknown =
      Write("notes.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  // A header size of 20 is too small for a BMP info header, so the decoder itself reports the
  // error.
  const std::string damaged =
      Write("damaged.bmp", fwtest::MakeBmp({.headerSize = 20}, {}, {}, {0, 0, 0, 0}));
  const std::string missing = (m_dir / "missing.bmp").string();
  const std::string prefix = "Can't load picture from file: ";
  struct Case {
    std::string path;
    std::string description;  // empty: the load succeeds
  } cases[] = {
      {twoPixels, ""},
      {onePixel, prefix + onePixel + ". "},
      {missing, prefix + missing + ". File not found."},
      {unknown, prefix + unknown + ". Couldn't recognize the file type."},
      {damaged, prefix + damaged +
                    ". If you see this message, please contact us support@tessarine.example. "
                    "Error message(s): Decoder error.The data is invalid.\n (13.0)"},
      {"", prefix + ". File not found."},
  };
  for (const Case& c : cases) {
    // Every case starts with a picture loaded, which a failed load must drop.
    ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, twoPixels).first, S_OK);
    const auto [hr, description] = CallWithName(&IFramewright::LoadFromFile, c.path);
    if (c.description.empty()) {
      EXPECT_EQ(hr, S_OK) << c.path;
      EXPECT_TRUE(HasPicture());
    } else {
      EXPECT_EQ(hr, FW_E_LOAD_FAILED) << c.path;
      EXPECT_EQ(description, c.description);
      EXPECT_FALSE(HasPicture()) << c.path;
    }
  }
}

TEST_F(LoadSaveTest, MethodsThatNeedAPictureSaySo) {
  EXPECT_EQ(
      CallWithName(&IFramewright::SaveToFileAsJpeg, "x.jpg"),
      std::make_pair(FW_E_NO_PICTURE,
                     std::string("You are trying to save to file, but picture didn't loaded")));
  EXPECT_EQ(CallWithName(&IFramewright::SaveToFileAsBmp, "x.bmp").first, FW_E_NO_PICTURE);
  EXPECT_EQ(fw->SaveToASPDocumentAsJpeg(), FW_E_NO_PICTURE);
  IPictureDisp* picture = nullptr;
  EXPECT_EQ(fw->SavePicture(&picture), FW_E_NO_PICTURE);
  EXPECT_EQ(picture, nullptr);
  // E_POINTER comes back even with no picture loaded, so the pointer check comes before the
  // picture check.
  EXPECT_EQ(fw->SavePicture(nullptr), E_POINTER);
}

TEST_F(LoadSaveTest, SavedFilesAndFailedSaves) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 5, 3)).first, S_OK);
  const std::string bmp = (m_dir / "out.bmp").string();
  ASSERT_EQ(CallWithName(&IFramewright::SaveToFileAsBmp, bmp).first, S_OK);
  // The written BMP holds the loaded pixels: rows of 15 bytes padded to 16, bottom row first.
  const std::vector<uint8_t> file = Read(bmp);
  // 14 bytes of file header plus a 40-byte info header make 54, followed by 3 rows of 16 bytes.
  ASSERT_EQ(file.size(), 54u + 3 * 16);
  // The first stored row is y = 2. Pixel x = 4 starts at byte 3 x 4 = 12 of that row.
  EXPECT_EQ(file[54 + 3 * 4], 4);  // bottom row (y = 2), x = 4: blue 4, green 2, red 7
  EXPECT_EQ(file[54 + 3 * 4 + 1], 2);
  EXPECT_EQ(file[54 + 3 * 4 + 2], 7);

  const std::string jpeg = (m_dir / "out.jpg").string();
  ASSERT_EQ(CallWithName(&IFramewright::SaveToFileAsJpeg, jpeg).first, S_OK);
  const std::vector<uint8_t> bytes = Read(jpeg);
  ASSERT_GT(bytes.size(), 4u);
  // FF D8 is the JPEG start-of-image marker.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);

  const std::string lost = (m_dir / "no-such-dir" / "x.jpg").string();
  EXPECT_EQ(CallWithName(&IFramewright::SaveToFileAsJpeg, lost),
            std::make_pair(FW_E_SAVE_FAILED, "Can't save picture to file: " + lost));
  // A failed save neither drops the loaded picture nor disturbs the file written before it.
  EXPECT_TRUE(HasPicture());
  EXPECT_EQ(Read(jpeg), bytes);  // the earlier output is untouched
}

TEST_F(LoadSaveTest, NegativeQualityReachesTheEncoderAsAnUnsignedNumber) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 40, 30)).first, S_OK);
  // -5 arrives as 65531, which the library takes as its highest quality.
  fw->put_Quality(-5);
  CallWithName(&IFramewright::SaveToFileAsJpeg, (m_dir / "minus5.jpg").string());
  fw->put_Quality(100);
  CallWithName(&IFramewright::SaveToFileAsJpeg, (m_dir / "q100.jpg").string());
  fw->put_Quality(50);
  CallWithName(&IFramewright::SaveToFileAsJpeg, (m_dir / "q50.jpg").string());
  // The results are compared as whole files, so quality -5 must encode byte for byte as quality
  // 100 does.
  EXPECT_EQ(Read((m_dir / "minus5.jpg").string()), Read((m_dir / "q100.jpg").string()));
  EXPECT_NE(Read((m_dir / "q50.jpg").string()), Read((m_dir / "q100.jpg").string()));
}

TEST_F(LoadSaveTest, ResponseGetsTheBytesOfTheJpegFileOnlyBetweenThePageHooks) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 16, 9)).first, S_OK);
  // Without a page, the save fails with E_FAIL and sets no error description, as the next check
  // shows.
  EXPECT_EQ(fw->SaveToASPDocumentAsJpeg(), E_FAIL);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(m.getErrorInfo(0, &info), S_FALSE);  // no description for this one
  EXPECT_EQ(fw->OnStartPage(nullptr), E_POINTER);

  TestContext page;
  ASSERT_EQ(fw->OnStartPage(&page), S_OK);
  fw->put_Quality(83);
  fw->put_SmoothFactor(10);
  ASSERT_EQ(fw->SaveToASPDocumentAsJpeg(), S_OK);
  const std::string file = (m_dir / "same.jpg").string();
  ASSERT_EQ(CallWithName(&IFramewright::SaveToFileAsJpeg, file).first, S_OK);
  // With the same quality and smooth factor, the bytes written to the Response equal the file the
  // same settings produce.
  EXPECT_EQ(page.response.written, Read(file));

  // OnEndPage drops the page, so a later save to the Response fails again.
  ASSERT_EQ(fw->OnEndPage(), S_OK);
  EXPECT_EQ(fw->SaveToASPDocumentAsJpeg(), E_FAIL);
}

// The newer saves, each format through a file and through the page's Response.
class WebSaveTest : public LoadSaveTest {
 protected:
  void SetUp() override {
    LoadSaveTest::SetUp();
    // QueryInterface adds a reference to fw2, which TearDown releases.
    ASSERT_EQ(fw->QueryInterface(IID_IFramewright2, reinterpret_cast<void**>(&fw2)), S_OK);
  }
  void TearDown() override {
    if (fw2 != nullptr) fw2->Release();
    LoadSaveTest::TearDown();
  }

  std::pair<HRESULT, std::string> SaveAs(const char* format) {
    // A null format is passed on as a null BSTR, so the null case below reaches the method itself.
    BSTR wide = format != nullptr ? Wide(format) : nullptr;
    const HRESULT hr = fw2->SaveToASPDocumentAs(wide);
    m.sysFreeString(wide);
    // The description is skipped for E_FAIL because the no-page failure sets none.
    return {hr, hr < 0 && hr != E_FAIL ? ErrorDescription() : std::string()};
  }

  std::pair<HRESULT, std::string> SaveToFile(HRESULT (IFramewright2::*method)(BSTR),
                                             const std::string& name) {
    BSTR wide = Wide(name.c_str());
    const HRESULT hr = std::invoke(method, fw2, wide);
    m.sysFreeString(wide);
    return {hr, hr < 0 ? ErrorDescription() : std::string()};
  }

  IFramewright2* fw2 = nullptr;
};

struct WebFormat {
  // The mixed-case names "JPG" and "WebP" show that format names are matched regardless of case.
  // The names also serve as file extensions below.
  const char* name;  // as SaveToASPDocumentAs takes it
  HRESULT (IFramewright2::*save)(BSTR);
  // For AVIF the first 4 bytes hold a box size, so the ftyp signature is checked from offset 4.
  std::vector<uint8_t> magic;  // the file's first bytes, or bytes 4.. for ISO media files
  size_t magicOffset;
};

const WebFormat kWebFormats[] = {
    {"jpeg", &IFramewright2::SaveToFileAsJpeg, {0xFF, 0xD8, 0xFF}, 0},
    {"JPG", &IFramewright2::SaveToFileAsJpeg, {0xFF, 0xD8, 0xFF}, 0},
    {"png", &IFramewright2::SaveToFileAsPng, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 0},
    {"WebP", &IFramewright2::SaveToFileAsWebp, {'R', 'I', 'F', 'F'}, 0},
    {"avif", &IFramewright2::SaveToFileAsAvif, {'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, 4},
};

TEST_F(WebSaveTest, ResponseGetsTheBytesOfTheFileInEachFormat) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 33, 17)).first, S_OK);
  TestContext page;
  ASSERT_EQ(fw->OnStartPage(&page), S_OK);
  fw->put_Quality(70);
  for (const WebFormat& format : kWebFormats) {
    SCOPED_TRACE(format.name);
    // BinaryWrite appends, so each format starts from an empty buffer.
    page.response.written.clear();
    ASSERT_EQ(SaveAs(format.name).first, S_OK);
    const std::string file = (m_dir / (std::string("same.") + format.name)).string();
    ASSERT_EQ(SaveToFile(format.save, file).first, S_OK);
    const std::vector<uint8_t> bytes = Read(file);
    EXPECT_EQ(page.response.written, bytes);
    // The file must reach past the end of the signature before the bytes are compared.
    ASSERT_GT(bytes.size(), format.magicOffset + format.magic.size());
    EXPECT_TRUE(std::equal(format.magic.begin(), format.magic.end(),
                           bytes.begin() + std::ptrdiff_t(format.magicOffset)));
  }
  ASSERT_EQ(fw->OnEndPage(), S_OK);
  EXPECT_EQ(SaveAs("png").first, E_FAIL);
}

TEST_F(WebSaveTest, FailedSaves) {
  const std::string noPicture = "You are trying to save to file, but picture didn't loaded";
  const std::string noPictureAsp =
      "You are trying to save to ASP document stream, but picture didn't loaded";
  const std::string badFormat =
      "Can't save picture to ASP document stream: pass \"jpeg\", \"png\", \"webp\" or "
      "\"avif\" as the format.";
  for (const WebFormat& format : kWebFormats) {
    EXPECT_EQ(SaveToFile(format.save, (m_dir / "x").string()),
              std::make_pair(FW_E_NO_PICTURE, noPicture))
        << format.name;
    EXPECT_EQ(SaveAs(format.name), std::make_pair(FW_E_NO_PICTURE, noPictureAsp)) << format.name;
  }
  // The format is judged first, picture or not.
  for (const char* unknown : {"gif", "", "png ", "image/png", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(SaveAs(unknown), std::make_pair(E_INVALIDARG, badFormat))
        << (unknown != nullptr ? unknown : "null");
  }

  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 9, 4)).first, S_OK);
  // BMP can be saved to a file but is not accepted as a Response format.
  EXPECT_EQ(SaveAs("bmp"), std::make_pair(E_INVALIDARG, badFormat));
  EXPECT_EQ(SaveAs("png").first, E_FAIL);  // no page
  // Sorted, so the two listings can be compared whatever order the directory is walked in.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const WebFormat& format : kWebFormats) {
    const std::string lost = (m_dir / "no-such-dir" / format.name).string();
    EXPECT_EQ(SaveToFile(format.save, lost),
              std::make_pair(FW_E_SAVE_FAILED, "Can't save picture to file: " + lost))
        << format.name;
    // A failed save must not create the missing directory on its way.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "no-such-dir")) << format.name;
  }
  EXPECT_EQ(listing(), before);  // no file of a failed save anywhere
  EXPECT_TRUE(HasPicture());
}

// A save that fails once the file was opened (WebP takes no side over 16383 pixels) leaves the
// file it would replace as it was, mode included, and nothing beside it; a save that succeeds
// keeps the old file's mode, and through a symbolic link replaces the link's target.
TEST_F(WebSaveTest, AFailedSaveLeavesTheFileItWouldReplace) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 9, 4)).first, S_OK);
  const std::filesystem::path keep = m_dir / "keep.webp";
  std::ofstream(keep) << "the picture of yesterday";
  std::filesystem::permissions(keep, std::filesystem::perms(0640));
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> before = names();
  // A width of 17000 is above WebP's 16383 limit, so the encoder fails only after the target file
  // was opened.
  ASSERT_EQ(fw->Resize(17000, 2), S_OK);
  EXPECT_EQ(SaveToFile(&IFramewright2::SaveToFileAsWebp, keep.string()).first, FW_E_SAVE_FAILED);
  const std::string_view yesterday = "the picture of yesterday";
  EXPECT_EQ(Read(keep.string()), std::vector<uint8_t>(yesterday.begin(), yesterday.end()));
  EXPECT_EQ(names(), before);

  ASSERT_EQ(fw->Resize(40, 30), S_OK);
  ASSERT_EQ(SaveToFile(&IFramewright2::SaveToFileAsWebp, keep.string()).first, S_OK);
  EXPECT_EQ(Read(keep.string()).at(0), 'R');
  // The replaced file keeps its 0640 mode.
  EXPECT_EQ(std::filesystem::status(keep).permissions(), std::filesystem::perms(0640));

  const std::filesystem::path target = m_dir / "target.png";
  std::ofstream(target) << "old";
  // The link is relative, from link.png to target.png in the same directory.
  std::filesystem::create_symlink(target.filename(), m_dir / "link.png");
  ASSERT_EQ(SaveToFile(&IFramewright2::SaveToFileAsPng, (m_dir / "link.png").string()).first, S_OK);
  EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "link.png"));
  // Byte 1 of a PNG file is 'P'. The target took the new picture while the link stayed a link.
  EXPECT_EQ(Read(target.string()).at(1), 'P');
}

TEST_F(LoadSaveTest, EachSavePictureIsANewObjectWithThePicture) {
  ASSERT_EQ(CallWithName(&IFramewright::LoadFromFile, GradientBmp("in.bmp", 3, 2)).first, S_OK);
  IPictureDisp* first = nullptr;
  IPictureDisp* second = nullptr;
  ASSERT_EQ(fw->SavePicture(&first), S_OK);
  ASSERT_EQ(fw->SavePicture(&second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // fw is released before the pictures are read, so their contents cannot depend on it.
  fw->Release();  // the picture objects own their copies
  fw = nullptr;
  for (IPictureDisp* picture : {first, second}) {
    int16_t type = 0;
    int32_t width = 0;
    picture->get_Type(&type);
    picture->get_Width(&width);
    EXPECT_EQ(type, 1);
    // 3 pixels x 2540 / 96 = 79.375, rounded by the + 48 to 79 HIMETRIC units.
    EXPECT_EQ(width, (3 * 2540 + 48) / 96);  // HIMETRIC at 96 dpi
    const uint8_t* dib = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(picture->GetDib(&dib, &size), S_OK);
    // A 40-byte header plus 2 rows of 3 pixels at 4 bytes each. Those rows need no padding.
    ASSERT_EQ(size, 40u + 2 * 12);
    // Byte 14 of the info header is the bit count: after the 4-byte size, width and height, and
    // the 2-byte planes field. The picture was loaded as 24 bits but is stored as 32.
    EXPECT_EQ(dib[14], 32);  // bits per pixel
    // Rows bottom-up: the first stored row is y = 1; pixel x = 2 is blue 2, green 1, red 7.
    EXPECT_EQ(dib[40 + 8], 2);
    EXPECT_EQ(dib[40 + 9], 1);
    EXPECT_EQ(dib[40 + 10], 7);
    picture->Release();
  }
}

}  // namespace
