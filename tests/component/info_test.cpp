// The InfoRetriever through the binary interface: pictures, videos and tagged audio files,
// against what independent tools read from the same files.
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "media/id3_tag_bytes.h"
#include "module_client.h"
#include "support/utf16.h"

namespace {

const std::string kFixtures = FIXTURES_DIR;

struct Texts {
  std::string title, artist, author, album, genre, comment, shortDescr;
};

class InfoTest : public fwtest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_EQ(m.registerServer(), S_OK);  // error sources come from the registry
    info = Create<IInfoRetriever>(CLSID_InfoRetriever, IID_IInfoRetriever);
    ASSERT_NE(info, nullptr);
  }
  void TearDown() override {
    if (info != nullptr) info->Release();
    ModuleTest::TearDown();
  }

  // RetrieveInfo; the HRESULT and, for a failure, the description.
  std::pair<HRESULT, std::string> Retrieve(const std::string& path) {
    BSTR wide = Wide(path.c_str());
    const HRESULT hr = info->RetrieveInfo(wide);
    m.sysFreeString(wide);
    std::string description;
    IErrorInfo* error = nullptr;
    if (hr < 0 && m.getErrorInfo(0, &error) == S_OK && error != nullptr) {
      BSTR text = nullptr;
      error->GetDescription(&text);
      description = Narrow(text);
      m.sysFreeString(text);
      error->Release();
    }
    return {hr, description};
  }

  std::string Text(HRESULT (IInfoRetriever::*getter)(BSTR*)) {
    BSTR value = nullptr;
    EXPECT_EQ((info->*getter)(&value), S_OK);
    const std::string text = fwtest::Utf8FromUtf16(value, m.sysStringLen(value));
    m.sysFreeString(value);
    return text;
  }

  Texts AllTexts() {
    return {Text(&IInfoRetriever::get_Title),     Text(&IInfoRetriever::get_Artist),
            Text(&IInfoRetriever::get_Author),    Text(&IInfoRetriever::get_Album),
            Text(&IInfoRetriever::get_Genre),     Text(&IInfoRetriever::get_Comment),
            Text(&IInfoRetriever::get_ShortDescr)};
  }

  void ExpectAllUnknown(const std::string& context) {
    const Texts t = AllTexts();
    for (const std::string* text :
         {&t.title, &t.artist, &t.author, &t.album, &t.genre, &t.comment, &t.shortDescr}) {
      EXPECT_EQ(*text, "Unknown") << context;
    }
  }

  struct Numbers {
    MediaTypes mediaType = MT_Unknown;
    int32_t width = -1, height = -1, bitRate = -1;
    double duration = -1;
  };
  Numbers AllNumbers() {
    Numbers n;
    EXPECT_EQ(info->get_MediaType(&n.mediaType), S_OK);
    EXPECT_EQ(info->get_Width(&n.width), S_OK);
    EXPECT_EQ(info->get_Height(&n.height), S_OK);
    EXPECT_EQ(info->get_BitRate(&n.bitRate), S_OK);
    EXPECT_EQ(info->get_Duration(&n.duration), S_OK);
    return n;
  }

  IInfoRetriever* info = nullptr;
};

TEST_F(InfoTest, NewObjectHoldsTheInitialValues) {
  const Numbers n = AllNumbers();
  EXPECT_EQ(n.mediaType, MT_Unknown);
  EXPECT_EQ(n.duration, 0.0);
  EXPECT_EQ(n.width, 0);
  EXPECT_EQ(n.bitRate, 0);
  ExpectAllUnknown("new object");
  EXPECT_EQ(info->get_Title(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Duration(nullptr), E_POINTER);
}

// Sizes as ImageMagick's identify (and PIL for the EPS preview) report them; PICT and metafiles
// as the scripts beside their fixtures compute them from the headers.
TEST_F(InfoTest, PicturesGiveTheirSizeOnly) {
  struct Case {
    const char* file;
    int32_t width, height;
  };
  const Case cases[] = {
      {"bmp/g/pal8.bmp", 127, 64},
      {"pcx/animals.pcx", 239, 157},
      {"tga/CTC24.TGA", 128, 128},
      {"pgm/feep.pgm", 24, 7},
      {"png/basn2c08.png", 32, 32},
      {"jpeg/hopper.jpg", 128, 128},
      {"tiff/16bit.MM.cropped.tif", 64, 64},
      {"eps/1.eps", 72, 48},
      // The PICT frame and the metafile size rule, from the fixture folders' header scripts.
      {"pict/16bit.pict", 201, 201},
      {"metafile/drawing.wmf", 109, 109},
      {"metafile/test.wmf", 133, 106},
      {"metafile/drawing.emf", 1369, 1369},
      // Measured although they are not loaded.
      {"gif/hopper.gif", 128, 128},
      {"tiff/hopper_lzw.tif", 128, 128},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Retrieve(kFixtures + "/" + c.file).first, S_OK) << c.file;
    const Numbers n = AllNumbers();
    EXPECT_EQ(n.mediaType, MT_Image) << c.file;
    EXPECT_EQ(n.width, c.width) << c.file;
    EXPECT_EQ(n.height, c.height) << c.file;
    EXPECT_EQ(n.duration, 0.0) << c.file;
    EXPECT_EQ(n.bitRate, 0) << c.file;
    ExpectAllUnknown(c.file);
  }
}

// ffprobe's readings of the video fixtures (recorded in video/EXPECTED.txt). BitRate reports the
// frame rate. Files that QuickTime opens (MP4 and QuickTime movies) are measured by QuickTime
// alone, which tells no frame rate.
TEST_F(InfoTest, VideosGiveSizeDurationAndFrameRate) {
  struct Case {
    const char* file;
    int32_t width, height, frameRate;
    double duration;
  };
  const Case cases[] = {
      {"video/colours_mjpeg.avi", 160, 120, 10, 5.0},
      {"video/colours_h264.mp4", 160, 120, 0, 5.0},
      {"video/colours_mpeg1.mpg", 160, 120, 25, 4.96},
      {"video/colours_moov_first.mov", 160, 120, 0, 5.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Retrieve(kFixtures + "/" + c.file).first, S_OK) << c.file;
    const Numbers n = AllNumbers();
    EXPECT_EQ(n.mediaType, MT_Video) << c.file;
    EXPECT_EQ(n.width, c.width) << c.file;
    EXPECT_EQ(n.height, c.height) << c.file;
    EXPECT_EQ(n.bitRate, c.frameRate) << c.file;
    EXPECT_NEAR(n.duration, c.duration, c.duration * 0.02) << c.file;
    ExpectAllUnknown(c.file);
  }
}

// The tagged fixtures against ffprobe and the tag tools (tagged_expected.tsv, made by
// scripts/make_audio_fixtures).
TEST_F(InfoTest, AudioFilesGiveDurationBitRateAndTags) {
  std::ifstream table(kFixtures + "/audio/tagged_expected.tsv");
  ASSERT_TRUE(table);
  std::string line;
  std::getline(table, line);  // the heading
  int files = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> f;
    std::stringstream columns(line);
    for (std::string column; std::getline(columns, column, '\t');) f.push_back(column);
    ASSERT_EQ(f.size(), 10u) << line;
    ++files;
    ASSERT_EQ(Retrieve(kFixtures + "/audio/" + f[0]).first, S_OK) << f[0];
    const Numbers n = AllNumbers();
    EXPECT_EQ(n.mediaType, MT_Audio) << f[0];
    EXPECT_NEAR(n.duration, std::stod(f[1]), std::stod(f[1]) * 0.02) << f[0];
    EXPECT_NEAR(n.bitRate, std::stod(f[2]), std::stod(f[2]) * 0.02) << f[0];
    EXPECT_EQ(n.width, 0) << f[0];
    const Texts t = AllTexts();
    EXPECT_EQ(t.title, f[3]) << f[0];
    EXPECT_EQ(t.artist, f[4]) << f[0];
    EXPECT_EQ(t.author, t.artist) << f[0];
    EXPECT_EQ(t.album, f[6]) << f[0];
    EXPECT_EQ(t.genre, f[7]) << f[0];
    EXPECT_EQ(t.comment, f[8]) << f[0];
    EXPECT_EQ(t.shortDescr, f[9]) << f[0];
  }
  EXPECT_EQ(files, 5);
}

TEST_F(InfoTest, UnknownFileFailsAndResetsTheResults) {
  ASSERT_EQ(Retrieve(kFixtures + "/audio/tagged_v1.mp3").first, S_OK);
  const std::string path = (m_dir / "unknown.bin").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(600, '\x01');
  }
  const auto [hr, description] = Retrieve(path);
  EXPECT_EQ(hr, static_cast<HRESULT>(0xE0000201));
  EXPECT_EQ(description,
            "Can't read information from file: " + path + ". Couldn't recognize the file type.");
  const Numbers n = AllNumbers();
  EXPECT_EQ(n.mediaType, MT_Unknown);
  EXPECT_EQ(n.duration, 0.0);
  ExpectAllUnknown("after a failure");

  const std::string missing = (m_dir / "missing.mp3").string();
  EXPECT_EQ(Retrieve(missing), std::make_pair(static_cast<HRESULT>(0xE0000201),
                                              "Can't read information from file: " + missing +
                                                  ". Couldn't recognize the file type."));
}

// A frame that claims UTF-8 but holds other bytes has no wide form: its getter fails, the others
// still answer.
TEST_F(InfoTest, TextThatIsNotUtf8FailsItsGetterOnly) {
  std::ifstream in(kFixtures + "/audio/tagged_v1.mp3", std::ios::binary);
  const fwtest::Bytes audio{std::istreambuf_iterator<char>(in), {}};
  fwtest::Bytes body = fwtest::Frame(4, "TIT2", fwtest::TextContent(3, {'a', 0xFF, 'b'}));
  fwtest::Append(body, fwtest::Frame(4, "TALB", fwtest::TextContent(3, fwtest::BytesOf("Fine"))));
  fwtest::Bytes file = fwtest::Tag(4, body);
  fwtest::Append(file, audio);
  const std::string path = (m_dir / "bad_utf8.mp3").string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  ASSERT_EQ(Retrieve(path).first, S_OK);
  BSTR value = nullptr;
  EXPECT_EQ(info->get_Title(&value), E_FAIL);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(Text(&IInfoRetriever::get_Album), "Fine");
  // The first tag is the ID3v2 one: the ID3v1 artist behind the audio is not used.
  EXPECT_EQ(Text(&IInfoRetriever::get_Artist), "Unknown");
}

}  // namespace
