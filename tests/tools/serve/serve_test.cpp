// framewright serve, used as a client would: a server process on a free loopback port with a
// root folder of its own, and requests written byte for byte on a socket, so that nothing on the
// client side tidies a path before the server sees it.
#include <cctype>
#include <cstring>
#include <ctime>
#include <thread>

#include "html_text.h"
#include "serve_process.h"
#include "support/plain_jpeg.h"

namespace fwtest {
namespace {

PlainPicture DecodeJpeg(const std::string& body) {
  return PlainDecode(std::vector<uint8_t>(body.begin(), body.end()), JCS_RGB);
}

class ServeTest : public ServeTestBase {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(m_dir / "root/sub");
    const std::filesystem::path fixtures = FIXTURES_DIR;
    Copy(fixtures / "bmp/g/pal8.bmp", "pal8.bmp");            // 127 x 64
    Copy(fixtures / "png/basn2c08.png", "sub/colour.png");    // 32 x 32
    Copy(fixtures / "jpeg/hopper.jpg", "sub/hopper.jpg");     // 128 x 128
    Copy(fixtures / "gif/chi.gif", "chi.gif");                // measured only
    Copy(fixtures / "bmp/b/badbitcount.bmp", "damaged.bmp");  // refused by the decoder
    Copy(fixtures / "png/wide_red.png", "wide_red.png");      // 300 x 100, all #ff0000
    // Stored 16 x 24 with EXIF orientation 6: upright it is 24 x 16.
    Copy(fixtures / "orientation/stored_6.jpg", "stored_6.jpg");
    WriteFile(m_dir / "root/notes.bmp", "not a picture at all\n");
    WriteFile(m_dir / "outside.bmp", ReadFile(fixtures / "bmp/g/pal8.bmp"));
    std::filesystem::create_symlink(m_dir / "outside.bmp", m_dir / "root/link-out.bmp");
    std::filesystem::create_symlink(m_dir / "root/pal8.bmp", m_dir / "root/link-in.bmp");
    Start();
  }

  void Copy(const std::filesystem::path& from, const std::string& to) {
    std::filesystem::copy_file(from, m_dir / "root" / to);
  }

  // Four workers and room for every request of the concurrency test to wait.
  void Start() {
    std::vector<std::string> arguments = {"--workers", "4", "--queue", "64"};
    const std::vector<std::string> extra = ExtraArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ServeTestBase::Start(arguments);
  }

  struct ExpectedJpeg {
    std::string target;
    int width, height;
  };
  // Each target answers a JPEG of the given size.
  void ExpectJpegs(const std::vector<ExpectedJpeg>& cases) {
    for (const ExpectedJpeg& c : cases) {
      const HttpReply reply = Get(c.target);
      ASSERT_EQ(reply.status, 200) << c.target << ": " << reply.body;
      EXPECT_EQ(reply.Header("content-type"), "image/jpeg") << c.target;
      const PlainPicture picture = DecodeJpeg(reply.body);
      EXPECT_EQ(picture.error, "") << c.target;
      EXPECT_EQ(picture.width, c.width) << c.target;
      EXPECT_EQ(picture.height, c.height) << c.target;
    }
  }

  virtual std::vector<std::string> ExtraArguments() const { return {}; }
};

TEST_F(ServeTest, ThumbnailsComeBackAsJpegsOfTheRequestedSize) {
  ExpectJpegs({
      {"/pal8.bmp?Resize=40,20&Quality=80", 40, 20},
      {"/sub/colour.png?Resize=64,48", 64, 48},
      {"/sub/hopper.jpg?FastResize=50,30", 50, 30},
      {"/sub/hopper.jpg", 128, 128},          // no statements: the picture re-encoded
      {"/link-in.bmp?Crop=0,0,10,5", 10, 5},  // a link that stays inside the root
  });
}

TEST_F(ServeTest, FailuresAnswerWithTheirStatusAndTheDescription) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/missing.bmp", 404, "Not found.\n"},
      {"/pal8.bmp?Bogus=1", 400, "The object has no member Bogus.\n"},
      {"/pal8.bmp?Resize=0,10", 400,
       "Cannot resize to width or height = 0. Pass non-zero values to this method!\n"},
      {"/pal8.bmp?Resize=1,2,3", 400, "Invalid number of parameters.\n"},
      {"/pal8.bmp?Quality=%22x", 400,
       "Quality=\"x: the quoted text starting at column 11 is not closed.\n"},
      {"/notes.bmp", 415,
       "Can't load picture from file: /notes.bmp. Couldn't recognize the file type.\n"},
      {"/damaged.bmp", 422,
       "Can't load picture from file: /damaged.bmp. If you see this message, please contact us "
       "support@tessarine.example. Error message(s): Decoder error.The data is invalid.\n "
       "(13.0)\n"},
      // Beyond the server's pixel limit.
      {"/pal8.bmp?Resize=100000,100000", 422, "Can't resize the picture\n"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.Header("content-type"), "text/plain; charset=utf-8") << c.target;
  }
  const HttpReply gif = Get("/chi.gif");
  EXPECT_EQ(gif.status, 415);
  EXPECT_NE(gif.body.find("LZW"), std::string::npos) << gif.body;
}

TEST_F(ServeTest, NothingOutsideTheRootIsReachable) {
  const char* const refused[] = {
      "/../outside.bmp",        "/%2e%2e/outside.bmp", "/sub/%2E%2E/%2e%2E/outside.bmp",
      "/sub/../../outside.bmp", "//outside.bmp",       "/link-out.bmp",
      "/%2Fetc%2Fpasswd",       "/sub/./colour.png",   "/pal8.bmp%00.png",
  };
  for (const char* target : refused) {
    const HttpReply reply = Get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_NE(reply.Header("content-type"), "image/jpeg") << target;
  }
  for (const char* member :
       {"LoadFromFile", "loadfromfile", "LoadThumbnail", "SaveToFileAsJpeg", "SaveToFileAsBmp",
        "SaveToFileAsPng", "SaveToFileAsWebp", "SaveToFileAsAvif", "SavePicture",
        "SaveToASPDocumentAsJpeg", "SaveToASPDocumentAs"}) {
    const std::string target =
        std::string("/pal8.bmp?") + member + "=%22" + Path("outside.bmp") + "%22";
    const HttpReply reply = Get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.body, std::string(member) + " cannot be used in a request.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir / "root/out.jpg"));
}

TEST_F(ServeTest, ConcurrentRequestsEachGetTheirOwnAnswer) {
  struct Case {
    std::string target;
    int status;
    int width;  // of the JPEG, for the good ones
  };
  const Case kinds[] = {
      {"/pal8.bmp?Resize=", 200, 0},
      {"/notes.bmp", 415, 0},
      {"/damaged.bmp", 422, 0},
      {"/sub/hopper.jpg?Resize=", 200, 0},
  };
  std::vector<HttpReply> replies(32);
  std::vector<std::string> targets(32);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < replies.size(); ++i) {
    const Case& kind = kinds[i % 4];
    targets[i] = kind.target;
    // Each good request asks for its own width, so every answer is told apart.
    if (kind.status == 200) targets[i] += std::to_string(10 + i) + ",7";
    threads.emplace_back([&, i] { replies[i] = Get(targets[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < replies.size(); ++i) {
    const Case& kind = kinds[i % 4];
    ASSERT_EQ(replies[i].status, kind.status) << targets[i] << ": " << replies[i].body;
    if (kind.status == 200) {
      const PlainPicture picture = DecodeJpeg(replies[i].body);
      EXPECT_EQ(picture.width, int(10 + i)) << targets[i];
      EXPECT_EQ(picture.height, 7) << targets[i];
    } else {
      const std::string name = kind.target;
      EXPECT_NE(replies[i].body.find("Can't load picture from file: " + name + "."),
                std::string::npos)
          << replies[i].body;
    }
  }
}

TEST_F(ServeTest, FolderPageListsThePicturesAsThumbnailLinks) {
  const HttpReply root = Get("/");
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(root.body.find("<a href=\"/sub/\">sub/</a>"), std::string::npos) << root.body;
  EXPECT_NE(root.body.find("<img src=\"/pal8.bmp?fit=160x120&amp;Quality=75\""), std::string::npos);
  // A link that leads out of the root is not listed, nor a format the pictures route refuses.
  EXPECT_EQ(root.body.find("link-out.bmp"), std::string::npos);
  EXPECT_NE(root.body.find("link-in.bmp"), std::string::npos);
  EXPECT_EQ(root.body.find("chi.gif"), std::string::npos);
  const HttpReply sub = Get("/sub/");
  ASSERT_EQ(sub.status, 200);
  EXPECT_NE(sub.body.find("<img src=\"/sub/hopper.jpg?fit=160x120&amp;Quality=75\""),
            std::string::npos)
      << sub.body;
  EXPECT_NE(sub.body.find("<a href=\"/\">..</a>"), std::string::npos) << sub.body;
  // The thumbnail a page links to is served: the 128 x 128 picture fitted into 160 x 120.
  const HttpReply thumbnail = Get("/sub/hopper.jpg?fit=160x120&Quality=75");
  EXPECT_EQ(thumbnail.status, 200);
  EXPECT_EQ(DecodeJpeg(thumbnail.body).width, 120);
}

TEST_F(ServeTest, InfoAnswersTheInfoRetrieverPropertiesAsJson) {
  const HttpReply info = Get("/pal8.bmp?info");
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(info.Header("content-type"), "application/json");
  // The picture's size as PIL reads it; no duration, no tags.
  for (const char* member : {"{\"MediaType\": 1, \"Width\": 127, \"Height\": 64, \"Duration\": 0, ",
                             "\"Title\": \"Unknown\"", "\"ShortDescr\": \"Unknown\"}\n"}) {
    EXPECT_NE(info.body.find(member), std::string::npos) << member << " in " << info.body;
  }
  // The older form answers the same while nothing under the root is named "info".
  EXPECT_EQ(Get("/info/pal8.bmp").body, info.body);
  EXPECT_EQ(Get("/pal8.bmp?info=").body, info.body);
  EXPECT_EQ(Get("/missing.bmp?info").status, 404);
  EXPECT_EQ(Get("/info/missing.bmp").status, 404);
  EXPECT_EQ(Get("/../outside.bmp?info").status, 404);
  // Not a statement: with others it is refused like any unknown name.
  EXPECT_EQ(Get("/pal8.bmp?info&Resize=10,10").status, 400);
  const HttpReply unknown = Get("/notes.bmp?info");
  EXPECT_EQ(unknown.status, 415);
  EXPECT_EQ(unknown.body.rfind("Couldn't recognize the file type.\n"), unknown.body.size() - 34)
      << unknown.body;
}

// A folder may have any name, "info" included: its pictures, its page and their information.
TEST_F(ServeTest, AFolderNamedInfoIsServedLikeAnyOther) {
  std::filesystem::create_directories(m_dir / "root/info");
  std::filesystem::copy_file(m_dir / "root/pal8.bmp", m_dir / "root/info/pal8.bmp");
  const HttpReply picture = Get("/info/pal8.bmp?Resize=20,10");
  ASSERT_EQ(picture.status, 200) << picture.body;
  EXPECT_EQ(picture.Header("content-type"), "image/jpeg");
  EXPECT_EQ(DecodeJpeg(picture.body).width, 20);
  const HttpReply page = Get("/info/");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("src=\"/info/pal8.bmp?fit=160x120"), std::string::npos) << page.body;
  EXPECT_NE(Get("/").body.find("href=\"/info/\""), std::string::npos);
  EXPECT_EQ(Get("/info/pal8.bmp?info").Header("content-type"), "application/json");
}

// Each line: the time in UTC (ISO 8601, to the millisecond), the client, the request line, the
// status, the answer's media type (the picture's format), its bytes and its time.
TEST_F(ServeTest, EveryRequestIsLoggedOnOneLine) {
  const std::time_t before = std::time(nullptr);
  Get("/pal8.bmp?Resize=10,10&format=webp");
  Get("/missing.bmp");
  EXPECT_EQ(m_server.Stop(), 0);
  const std::time_t after = std::time(nullptr);
  const std::vector<std::string> lines = Lines(ReadFile(Path("serve.log")));
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& line : {lines[0], lines[1]}) {
    std::tm parts{};
    const char* rest = strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    ASSERT_NE(rest, nullptr) << line;
    const std::time_t logged = timegm(&parts);
    EXPECT_GE(logged, before) << line;
    EXPECT_LE(logged, after) << line;
    ASSERT_GE(std::strlen(rest), 6u) << line;
    EXPECT_TRUE(rest[0] == '.' && std::isdigit(rest[1]) && std::isdigit(rest[2]) &&
                std::isdigit(rest[3]) && rest[4] == 'Z' && rest[5] == ' ')
        << line;
  }
  EXPECT_EQ(lines[0].find(" 127.0.0.1 \"GET /pal8.bmp?Resize=10,10&format=webp\" 200 image/webp "),
            24u)
      << lines[0];
  EXPECT_EQ(lines[1].find(" 127.0.0.1 \"GET /missing.bmp\" 404 text/plain 11 "), 24u) << lines[1];
}

TEST_F(ServeTest, OverlongQueriesAndTooManyStatementsAreRefused) {
  EXPECT_EQ(Get("/pal8.bmp?Quality=" + std::string(5000, '1')).status, 414);
  std::string many = "/pal8.bmp?";
  for (int i = 0; i < 33; ++i) many += "Quality=80&";
  EXPECT_EQ(Get(many).status, 400);
}

// The size fit=WxH answers is LoadThumbnail's: the picture fitted inside W x H with its aspect
// kept. The width binds when w * H >= h * W; then the size is W x round(h * W / w), otherwise
// round(w * H / h) x H (halves up, at least 1). ImageMagick's `convert -resize WxH` gives the
// same sizes for the pal8.bmp rows.
TEST_F(ServeTest, FitAnswersThePictureFittedInsideTheBoxWithItsAspectKept) {
  ExpectJpegs({
      // pal8.bmp, 127 x 64.
      // 127*120 = 15240 >= 64*160 = 10240: width binds, 64*160/127 = 80.6 -> 81.
      {"/pal8.bmp?fit=160x120", 160, 81},
      // 127*40 >= 64*40: width binds, 64*40/127 = 20.2 -> 20.
      {"/pal8.bmp?fit=40x40", 40, 20},
      // 127*1000 >= 64*1: width binds, 64*1/127 = 0.504 -> 1.
      {"/pal8.bmp?fit=1x1000", 1, 1},
      // 127*1 < 64*1000: height binds, 127*1/64 = 1.98 -> 2.
      {"/pal8.bmp?fit=1000x1", 2, 1},
      // 127*50 = 6350 < 64*200 = 12800: height binds, 127*50/64 = 99.2 -> 99.
      {"/pal8.bmp?fit=200x50", 99, 50},
      // Twice its size: 127*128 = 64*254, width binds, 64*254/127 = 128 exactly (enlarged).
      {"/pal8.bmp?fit=254x128", 254, 128},
      // wide_red.png, 300 x 100: 300*120 >= 100*160, 100*160/300 = 53.3 -> 53.
      {"/wide_red.png?fit=160x120", 160, 53},
      // sub/colour.png, 32 x 32: 32*120 < 32*160, height binds, 32*120/32 = 120.
      {"/sub/colour.png?fit=160x120", 120, 120},
      // sub/hopper.jpg, 128 x 128, decoded at half size: 128*100 >= 128*64, 128*64/128 = 64.
      {"/sub/hopper.jpg?fit=64x100", 64, 64},
      // The other parameters follow as statements, on the fitted picture.
      {"/pal8.bmp?fit=160x120&Quality=75&Crop=0,0,150,80", 150, 80},
      {"/sub/hopper.jpg?fit=64x100&Resize=30,20", 30, 20},
  });
  // The server's pixel limit holds for the enlarged picture too: 16384 x 8256 pixels.
  const HttpReply huge = Get("/pal8.bmp?fit=16384x16384");
  EXPECT_EQ(huge.status, 422);
  EXPECT_EQ(huge.body,
            "Can't load picture from file: /pal8.bmp. Maximum size for image was exceeded. The "
            "picture has more pixels than the limit of 50000000 (FRAMEWRIGHT_MAX_PIXELS).\n");
}

TEST_F(ServeTest, FitKeepsTheAspectThatResizeStretches) {
  // Resize=160,120 squeezes the 300 x 100 picture to 4:3; fit gives 160 x 53, the 3:1 picture
  // at its own proportions, and every pixel of it is the picture's red: nothing is padded.
  ExpectJpegs({{"/wide_red.png?Resize=160,120", 160, 120}, {"/pal8.bmp?Resize=160,120", 160, 120}});
  const HttpReply fitted = Get("/wide_red.png?fit=160x120");
  ASSERT_EQ(fitted.status, 200) << fitted.body;
  const PlainPicture picture = DecodeJpeg(fitted.body);
  ASSERT_EQ(picture.width, 160);
  ASSERT_EQ(picture.height, 53);
  ASSERT_EQ(picture.components, 3);
  int notRed = 0;
  for (size_t at = 0; at + 2 < picture.pixels.size(); at += 3) {
    if (picture.pixels[at] < 230 || picture.pixels[at + 1] > 25 || picture.pixels[at + 2] > 25) {
      ++notRed;
    }
  }
  EXPECT_EQ(notRed, 0);
}

TEST_F(ServeTest, FitTurnsAnOrientedJpegUpright) {
  // Stored 16 x 24 with orientation 6. Upright (24 x 16) it has a yellow block in its top left
  // corner and a green one near its bottom right; the colours are ImageMagick's
  // `convert stored_6.jpg -auto-orient txt:` at (1,0) and (19,12).
  ExpectJpegs({{"/stored_6.jpg?fit=160x120", 160, 107}});  // 24*120 >= 16*160: 16*160/24 = 106.7
  // 24*24 >= 16*24: 24 x 16, unscaled. At Quality 100, as the colours were taken: at the web
  // default of 80, JPEG's own loss on blocks this small is larger than the tolerance.
  const HttpReply reply = Get("/stored_6.jpg?fit=24x24&Quality=100");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const PlainPicture picture = DecodeJpeg(reply.body);
  ASSERT_EQ(picture.width, 24);
  ASSERT_EQ(picture.height, 16);
  ASSERT_EQ(picture.components, 3);
  struct Sample {
    int x, y;
    int rgb[3];
  };
  for (const Sample& sample : {Sample{1, 0, {241, 209, 30}}, Sample{19, 12, {33, 193, 61}}}) {
    const size_t at = (size_t(sample.y) * 24 + size_t(sample.x)) * 3;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(picture.pixels[at + c], sample.rgb[c], 24)
          << "channel " << c << " at " << sample.x << "," << sample.y;
    }
  }
}

TEST_F(ServeTest, MalformedOrMisplacedFitIsRefused) {
  const std::string malformed =
      "fit takes WIDTHxHEIGHT, two whole numbers from 1 to 16384, as in fit=320x240.\n";
  const std::string misplaced = "fit must be the first parameter.\n";
  const std::pair<std::string, std::string> cases[] = {
      {"fit", malformed},
      {"fit=", malformed},
      {"fit=0x5", malformed},
      {"fit=5x0", malformed},
      {"fit=16385x10", malformed},
      {"fit=10x16385", malformed},
      {"fit=99999999999x1", malformed},
      {"fit=-5x5", malformed},
      {"fit=%2B5x5", malformed},
      {"fit=5x", malformed},
      {"fit=x5", malformed},
      {"fit=5%20x5", malformed},
      {"fit=5x5%20", malformed},
      {"fit=5X5", malformed},
      {"fit=05x5", malformed},
      {"fit=5x5x5", malformed},
      {"fit=1.5x2", malformed},
      {"Quality=75&fit=10x10", misplaced},
      {"fit=10x10&fit=20x20", misplaced},
      // The name is the server's and matched exactly; any other spelling is a member name.
      {"Fit=10x10", "The object has no member Fit.\n"},
  };
  for (const auto& [query, body] : cases) {
    const HttpReply reply = Get("/pal8.bmp?" + query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.body, body) << query;
  }
  // Statements after fit are checked as they are without it.
  const HttpReply refused = Get("/pal8.bmp?fit=10x10&LoadThumbnail=%22x%22,1,1");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "LoadThumbnail cannot be used in a request.\n");
}

struct PageImage {
  std::string src;  // as requested: the page's &amp; turned back into &
  int width = -1;   // -1: no width and height attributes
  int height = -1;
};

std::map<std::string, PageImage> PageImages(const std::string& page) {
  std::map<std::string, PageImage> images;
  for (const std::string& tag : Tags(page, "<img ")) {
    PageImage found;
    found.src = ReplaceAll(Attribute(tag, "src").value_or(""), "&amp;", "&");
    const std::optional<std::string> width = Attribute(tag, "width");
    const std::optional<std::string> height = Attribute(tag, "height");
    if (width && height) {
      found.width = std::stoi(*width);
      found.height = std::stoi(*height);
    }
    images[Attribute(tag, "alt").value_or("")] = found;
  }
  return images;
}

TEST_F(ServeTest, GalleryImagesCarryTheSizeTheirThumbnailsAnswer) {
  // Sizes by the fit formula into 160 x 120 (see the fit table above); a picture that does not
  // load has no size attributes.
  const std::map<std::string, std::pair<int, int>> expected = {
      {"pal8.bmp", {160, 81}},      {"link-in.bmp", {160, 81}}, {"wide_red.png", {160, 53}},
      {"stored_6.jpg", {160, 107}}, {"notes.bmp", {-1, -1}},    {"damaged.bmp", {-1, -1}},
      {"colour.png", {120, 120}},   {"hopper.jpg", {120, 120}},
  };
  std::map<std::string, PageImage> images;
  for (const char* folder : {"/", "/sub/"}) {
    const HttpReply page = Get(folder);
    ASSERT_EQ(page.status, 200) << folder;
    images.merge(PageImages(page.body));
  }
  ASSERT_EQ(images.size(), expected.size());
  for (const auto& [name, size] : expected) {
    ASSERT_EQ(images.count(name), 1u) << name;
    const PageImage& image = images[name];
    EXPECT_EQ(image.src.substr(image.src.find('?')), "?fit=160x120&Quality=75") << name;
    EXPECT_EQ(std::pair(image.width, image.height), size) << name;
    const HttpReply thumbnail = Get(image.src);
    if (size.first < 0) {
      EXPECT_NE(thumbnail.status, 200) << name;
      continue;
    }
    ASSERT_EQ(thumbnail.status, 200) << name << ": " << thumbnail.body;
    const PlainPicture picture = DecodeJpeg(thumbnail.body);
    EXPECT_EQ(std::pair(picture.width, picture.height), size) << name;
  }

  // A picture replaced under the same name is measured again, not shown at its old size.
  std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "bmp/g/pal8.bmp",
                             m_dir / "root/wide_red.png",
                             std::filesystem::copy_options::overwrite_existing);
  const HttpReply again = Get("/");
  ASSERT_EQ(again.status, 200);
  const PageImage replaced = PageImages(again.body)["wide_red.png"];
  EXPECT_EQ(std::pair(replaced.width, replaced.height), std::pair(160, 81));
}

// The same server with LZW decoding switched on: GIF files and LZW-compressed TIFF files load.
class ServeLzwTest : public ServeTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(m_dir / "root");
    const std::filesystem::path fixtures = FIXTURES_DIR;
    Copy(fixtures / "gif/chi.gif", "chi.gif");
    Copy(fixtures / "gif/hopper.gif", "hopper.gif");
    // The GIF's pixels as ImageMagick reads them, and the LZW TIFF's as stored uncompressed.
    Copy(fixtures / "gif/hopper.png", "hopper.png");
    Copy(fixtures / "tiff/hopper_lzw.tif", "hopper_lzw.tif");
    Copy(fixtures / "tiff/hopper.tif", "hopper.tif");
    Start();
  }

  std::vector<std::string> ExtraArguments() const override { return {"--decode-lzw"}; }
};

TEST_F(ServeLzwTest, GifAndLzwTiffPicturesComeBackAsJpegs) {
  ExpectJpegs({
      {"/chi.gif", 320, 240},
      {"/chi.gif?Resize=64,48&Quality=80", 64, 48},
      {"/hopper_lzw.tif?Resize=50,30", 50, 30},
  });
  // Pictures with the same pixels give the same JPEG bytes.
  for (const auto& [lzw, twin] :
       {std::pair{"/hopper.gif", "/hopper.png"}, std::pair{"/hopper_lzw.tif", "/hopper.tif"}}) {
    const HttpReply first = Get(lzw);
    const HttpReply second = Get(twin);
    ASSERT_EQ(first.status, 200) << lzw << ": " << first.body;
    ASSERT_EQ(second.status, 200) << twin << ": " << second.body;
    EXPECT_TRUE(first.body == second.body) << lzw << " and " << twin << " differ";
  }
}

TEST_F(ServeLzwTest, FolderPageAndInfoShowTheGifs) {
  const HttpReply root = Get("/");
  ASSERT_EQ(root.status, 200);
  EXPECT_NE(root.body.find("<img src=\"/chi.gif?fit=160x120&amp;Quality=75\" width=\"160\" "
                           "height=\"120\""),
            std::string::npos)
      << root.body;
  const HttpReply thumbnail = Get("/chi.gif?fit=160x120&Quality=75");
  EXPECT_EQ(thumbnail.status, 200);
  EXPECT_EQ(DecodeJpeg(thumbnail.body).width, 160);
  const HttpReply info = Get("/chi.gif?info");
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_NE(info.body.find("{\"MediaType\": 1, \"Width\": 320, \"Height\": 240, "),
            std::string::npos)
      << info.body;
}

}  // namespace
}  // namespace fwtest
