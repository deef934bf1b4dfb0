// framewright serve's answers: validators and Not Modified, the format the client takes best,
// the web defaults, and signed requests.
#include <sys/stat.h>

#include <ctime>
#include <set>

#include "picture_checks.h"
#include "serve_http_fixture.h"
#include "support/pillow.h"

namespace fwtest {
namespace {

TEST_F(ServeHttpTest, PicturesCarryValidatorsAndNamedOnesAnswerNotModified) {
  Start({"--max-age", "600"});
  const HttpReply first = Get(kQuickTarget);
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.Header("etag");
  ASSERT_GE(etag.size(), 3u);
  EXPECT_EQ(etag.front(), '"') << "a strong tag: " << etag;
  EXPECT_EQ(first.Header("cache-control"), "public, max-age=600");
  // Last-Modified is the file's time, in the form `date -u -d @N '+%a, %d %b %Y %H:%M:%S GMT'`
  // writes it.
  const std::filesystem::path file = m_dir / "root/hopper.jpg";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  char expected[64];
  std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", gmtime(&status.st_mtime));
  EXPECT_EQ(first.Header("last-modified"), expected);

  // The same picture spelled another way has the same tag; another picture another one.
  EXPECT_EQ(Get("/hopper.jpg?Resize=40%2C30").Header("etag"), etag);
  EXPECT_NE(Get("/hopper.jpg?Resize=41,30").Header("etag"), etag);

  HttpConnection connection(m_server.port());
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"If-None-Match: " + etag + "\r\n", 304},
      {"If-None-Match: \"other\", W/" + etag + "\r\n", 304},
      {"If-None-Match: \"other\"\r\n", 200},
      {"If-Modified-Since: " + first.Header("last-modified") + "\r\n", 304},
      {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 200},
      // If-None-Match decides when both are given.
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + first.Header("last-modified") + "\r\n",
       200},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(connection.Send("GET", kQuickTarget, c.headers));
    const HttpReply reply = connection.Receive();
    EXPECT_EQ(reply.status, c.status) << c.headers;
    if (c.status == 304) {
      EXPECT_EQ(reply.Header("etag"), etag);
      EXPECT_TRUE(reply.body.empty());
    }
  }
  // A 304 costs no picture work: only the 200s above were made in a slot.
  EXPECT_EQ(Metric("framewright_http_requests_total{code=\"304\"}"), 3);

  // The tag is the bytes': a file touched but unchanged is still the client's copy (though it
  // has another date now), and one with other bytes is a new picture.
  const auto earlier = std::filesystem::last_write_time(file) - std::chrono::hours(50);
  std::filesystem::last_write_time(file, earlier);
  const HttpReply touched = Get(kQuickTarget, "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(touched.status, 304);
  EXPECT_EQ(touched.Header("etag"), etag);
  EXPECT_NE(touched.Header("last-modified"), first.Header("last-modified"));
  std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "jpeg/hopper_gray.jpg", file,
                             std::filesystem::copy_options::overwrite_existing);
  const HttpReply changed = Get(kQuickTarget, "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.Header("etag"), etag);

  // HEAD answers the same headers as GET without the body.
  const HttpReply head = HttpRequestOnce(m_server.port(), "HEAD", kQuickTarget);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.Header("etag"), Get(kQuickTarget).Header("etag"));
  // Failures are not kept.
  EXPECT_EQ(Get("/missing.jpg").Header("cache-control"), "no-store");
}

// Servers over copies of the same files, made at other times on other inodes, tag the same
// answer the same way: a client's copy from one is current on the other.
TEST_F(ServeHttpTest, ServersOverCopiesOfTheSameFilesGiveTheSameTags) {
  std::filesystem::create_directories(m_dir / "copy");
  std::filesystem::copy_file(m_dir / "root/hopper.jpg", m_dir / "copy/hopper.jpg");
  std::filesystem::last_write_time(
      m_dir / "copy/hopper.jpg",
      std::filesystem::last_write_time(m_dir / "root/hopper.jpg") - std::chrono::hours(24));
  Start({});
  ServeProcess other;
  ASSERT_TRUE(other.Start({"--root", Path("copy"), "--listen", "127.0.0.1:0"}, Path("other.log"),
                          m_environment))
      << ReadFile(Path("other.log"));
  for (const std::string& target : {kQuickTarget, std::string("/hopper.jpg?format=webp")}) {
    const std::string tag = Get(target).Header("etag");
    ASSERT_FALSE(tag.empty()) << target;
    // The other server has not read the file yet, then has: a 304 either way.
    for (int i = 0; i < 2; ++i) {
      const HttpReply reply =
          HttpRequestOnce(other.port(), "GET", target, "If-None-Match: " + tag + "\r\n");
      EXPECT_EQ(reply.status, 304) << target;
      EXPECT_EQ(reply.Header("etag"), tag) << target;
    }
  }
  EXPECT_EQ(other.Stop(), 0) << ReadFile(Path("other.log"));
}

// The Accept lines of browsers, as they send them for an <img>.
const std::string kChromeAccept =
    "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n";
const std::string kSafariAccept =
    "Accept: image/webp,image/avif,image/jxl,image/heic,image/heic-sequence,video/*;q=0.8,"
    "image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5\r\n";
const std::string kWebpAccept = "Accept: image/webp,*/*\r\n";
const std::string kOldAccept = "Accept: image/png,image/*;q=0.8,*/*;q=0.5\r\n";

class ServeFormatTest : public ServeHttpTest {
 protected:
  // The reply's body in a file of the test's folder, for the tools that check it.
  std::string Saved(const HttpReply& reply, const std::string& name) {
    WriteFile(Path(name), reply.body);
    return Path(name);
  }
};

TEST_F(ServeFormatTest, AutoAnswersTheBestFormatTheAcceptHeaderListsEachWithItsOwnTag) {
  Start({});
  const HttpReply avif = Get(kQuickTarget, kChromeAccept);
  const HttpReply webp = Get(kQuickTarget, kWebpAccept);
  const HttpReply jpeg = Get(kQuickTarget, kOldAccept);
  const HttpReply none = Get(kQuickTarget);
  const HttpReply named = Get(kQuickTarget + "&format=auto", kWebpAccept);
  ASSERT_EQ(avif.status, 200) << avif.body;
  ASSERT_EQ(webp.status, 200) << webp.body;
  ASSERT_EQ(jpeg.status, 200) << jpeg.body;
  EXPECT_EQ(avif.Header("content-type"), "image/avif");
  fwtest::ExpectAvifFile(Saved(avif, "a.avif"), 40, 30);
  EXPECT_EQ(webp.Header("content-type"), "image/webp");
  fwtest::ExpectWebpFile(Saved(webp, "a.webp"), 40, 30);
  EXPECT_EQ(jpeg.Header("content-type"), "image/jpeg");
  fwtest::ExpectJpeg(jpeg.body, 40, 30);
  EXPECT_EQ(none.Header("content-type"), "image/jpeg");
  EXPECT_EQ(named.Header("content-type"), "image/webp");
  // Safari lists WebP first; the server's order decides.
  EXPECT_EQ(Get(kQuickTarget, kSafariAccept).Header("content-type"), "image/avif");
  EXPECT_EQ(Metric("framewright_http_pictures_total{format=\"avif\"}"), 2);
  EXPECT_EQ(Metric("framewright_http_pictures_total{format=\"webp\"}"), 2);
  EXPECT_EQ(Metric("framewright_http_pictures_total{format=\"jpeg\"}"), 2);
  EXPECT_EQ(Metric("framewright_http_pictures_total{format=\"png\"}"), 0);
  for (const HttpReply* reply : {&avif, &webp, &jpeg, &none, &named}) {
    EXPECT_EQ(reply->Header("vary"), "Accept");
  }
  const std::set<std::string> tags = {avif.Header("etag"), webp.Header("etag"),
                                      jpeg.Header("etag")};
  EXPECT_EQ(tags.size(), 3u) << "the three formats share a tag";
  // Without Accept the answer is the JPEG an Accept without modern formats gets.
  EXPECT_EQ(none.Header("etag"), jpeg.Header("etag"));
  EXPECT_EQ(none.body, jpeg.body);
}

TEST_F(ServeFormatTest, NotModifiedComparesTheTagOfTheFormatTheAcceptHeaderChooses) {
  Start({});
  const std::string webpTag = Get(kQuickTarget, kWebpAccept).Header("etag");
  ASSERT_FALSE(webpTag.empty());
  const std::string match = "If-None-Match: " + webpTag + "\r\n";
  const HttpReply same = Get(kQuickTarget, kWebpAccept + match);
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.Header("etag"), webpTag);
  EXPECT_EQ(same.Header("vary"), "Accept");
  // The same tag from a client that takes only JPEG names another picture than its own.
  const HttpReply other = Get(kQuickTarget, kOldAccept + match);
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.Header("content-type"), "image/jpeg");
  EXPECT_NE(other.Header("etag"), webpTag);
  // Only the 304 was answered without work.
  EXPECT_EQ(Metric("framewright_http_requests_total{code=\"304\"}"), 1);
}

TEST_F(ServeFormatTest, ANamedFormatIsAnsweredWhateverTheClientAccepts) {
  Start({});
  // An explicit format does not depend on Accept, so the answer does not say it varies by it.
  const HttpReply png = Get(kQuickTarget + "&format=png", kChromeAccept);
  ASSERT_EQ(png.status, 200) << png.body;
  EXPECT_EQ(png.Header("content-type"), "image/png");
  fwtest::ExpectPng(png.body, 40, 30);
  EXPECT_EQ(png.Header("vary"), "");
  const HttpReply webp = Get("/hopper.jpg?format=webp&Resize=40,30", kOldAccept);
  EXPECT_EQ(webp.Header("content-type"), "image/webp");
  fwtest::ExpectWebpFile(Saved(webp, "named.webp"), 40, 30);
  EXPECT_EQ(webp.Header("vary"), "");
  const HttpReply avif = Get("/hopper.jpg?fit=50x50&format=avif");
  EXPECT_EQ(avif.Header("content-type"), "image/avif");
  fwtest::ExpectAvifFile(Saved(avif, "named.avif"), 50, 50);
  const HttpReply jpeg = Get(kQuickTarget + "&format=jpeg", kChromeAccept);
  EXPECT_EQ(jpeg.Header("content-type"), "image/jpeg");
  EXPECT_EQ(jpeg.Header("vary"), "");
  // A named format's tag matches only itself.
  const HttpReply again = Get(kQuickTarget + "&format=png",
                              kOldAccept + "If-None-Match: " + png.Header("etag") + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.Header("vary"), "");

  struct Case {
    std::string target;
    std::string body;
  } refused[] = {
      {kQuickTarget + "&format=gif",
       "format takes auto, jpeg, png, webp, avif or webp-lossless, not 'gif'.\n"},
      {kQuickTarget + "&format=PNG",
       "format takes auto, jpeg, png, webp, avif or webp-lossless, not 'PNG'.\n"},
      {kQuickTarget + "&format=",
       "format takes auto, jpeg, png, webp, avif or webp-lossless, not ''.\n"},
      {kQuickTarget + "&format=png&format=png", "format may be given only once.\n"},
      {kQuickTarget + "&SaveToASPDocumentAs=%22png%22",
       "SaveToASPDocumentAs cannot be used in a request.\n"},
  };
  for (const Case& c : refused) {
    const HttpReply reply = Get(c.target, kChromeAccept);
    EXPECT_EQ(reply.status, 400) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.Header("cache-control"), "no-store") << c.target;
  }
}

// Answers are made for the web: Quality 80 (cjpeg -quality 80's tables) and no smoothing unless
// the query says otherwise, or --quality gives another default.
TEST_F(ServeFormatTest, AnswersStartFromTheWebDefaultsAndTheQueryOverridesThem) {
  Start({});
  const std::string fit = "/hopper.jpg?fit=100x100&format=jpeg";
  const HttpReply plain = Get(fit);
  ASSERT_EQ(plain.status, 200) << plain.body;
  const std::vector<uint16_t> table80 = CjpegLumaTable(80, m_dir);
  ASSERT_EQ(table80.size(), 64u);
  EXPECT_EQ(JpegLumaTable(plain.body), table80);
  EXPECT_EQ(JpegLumaTable(Get(fit + "&Quality=95").body), CjpegLumaTable(95, m_dir));
  // No smoothing by default: the same bytes as asking for none, others when asking for some.
  EXPECT_EQ(Get(fit + "&SmoothFactor=0").body, plain.body);
  const HttpReply smoothed = Get(fit + "&SmoothFactor=50");
  EXPECT_EQ(JpegLumaTable(smoothed.body), table80);
  EXPECT_NE(smoothed.body, plain.body);
  ASSERT_EQ(m_server.Stop(), 0);

  Start({"--quality", "60"});
  const HttpReply sixty = Get(fit);
  EXPECT_EQ(JpegLumaTable(sixty.body), CjpegLumaTable(60, m_dir));
  EXPECT_NE(sixty.Header("etag"), plain.Header("etag")) << "another default, another picture";
}

// WebP is lossy ("VP8 " data) at every Quality, 100 included; format=webp-lossless answers a
// lossless WebP ("VP8L") whose pixels, read by Pillow, are those of the PNG answer.
TEST_F(ServeFormatTest, WebpIsLosslessOnlyWhenAsked) {
  Start({});
  const std::string fit = "/hopper.jpg?fit=50x50";
  for (const std::string query : {"&format=webp", "&format=webp&Quality=100"}) {
    const HttpReply lossy = Get(fit + query);
    ASSERT_EQ(lossy.status, 200) << lossy.body;
    EXPECT_EQ(lossy.body.substr(12, 4), "VP8 ") << query;
  }
  const HttpReply lossless = Get(fit + "&format=webp-lossless", kChromeAccept);
  ASSERT_EQ(lossless.status, 200) << lossless.body;
  EXPECT_EQ(lossless.Header("content-type"), "image/webp");
  EXPECT_EQ(lossless.Header("vary"), "");
  EXPECT_EQ(lossless.body.substr(12, 4), "VP8L");
  const PillowPicture exact = ReadWithPillow(Saved(lossless, "exact.webp"));
  const PillowPicture png = ReadWithPillow(Saved(Get(fit + "&format=png"), "exact.png"));
  ASSERT_TRUE(exact.read);
  ASSERT_TRUE(png.read);
  EXPECT_EQ(exact.width, 50);
  EXPECT_EQ(exact.rgba, png.rgba);
  EXPECT_NE(lossless.Header("etag"), Get(fit + "&format=webp").Header("etag"));
  // Counted by media type: the three WebP answers above and the one for the tag.
  EXPECT_EQ(Metric("framewright_http_pictures_total{format=\"webp\"}"), 4);
}

TEST_F(ServeFormatTest, FormatsChoosesWhatAutoMayAnswer) {
  Start({"--formats", "webp"});
  EXPECT_EQ(Get(kQuickTarget, kChromeAccept).Header("content-type"), "image/webp");
  EXPECT_EQ(Get(kQuickTarget, "Accept: image/avif\r\n").Header("content-type"), "image/jpeg");
  // A named format is still answered.
  EXPECT_EQ(Get(kQuickTarget + "&format=avif").Header("content-type"), "image/avif");
  ASSERT_EQ(m_server.Stop(), 0);

  Start({"--formats", "webp,avif"});
  EXPECT_EQ(Get(kQuickTarget, kChromeAccept).Header("content-type"), "image/webp");
  EXPECT_EQ(Get(kQuickTarget, "Accept: image/avif\r\n").Header("content-type"), "image/avif");
  ASSERT_EQ(m_server.Stop(), 0);

  for (const char* none : {"", "none"}) {
    Start({"--formats", none});
    const HttpReply reply = Get(kQuickTarget, kChromeAccept);
    EXPECT_EQ(reply.Header("content-type"), "image/jpeg") << none;
    // With nothing to choose from, the answer does not vary with Accept.
    EXPECT_EQ(reply.Header("vary"), "") << none;
    ASSERT_EQ(m_server.Stop(), 0);
  }
}

// A signed link without its signature, which signing puts last.
std::string UnsignedLink(const std::string& link) {
  return link.substr(0, link.rfind("sig=") - 1);
}

// Expected signatures: printf %s TARGET | openssl dgst -sha256 -hmac k3y-for-tests -binary |
// basenc --base64url | tr -d '=\n'
TEST_F(ServeHttpTest, WithAKeyEveryRequestNeedsItsOwnSignature) {
  WriteFile(Path("key"), "k3y-for-tests\n");
  std::filesystem::copy_file(m_dir / "root/hopper.jpg", m_dir / "root/copy.jpg");
  std::filesystem::create_directories(m_dir / "root/sub");
  Start({"--signing-key-file", Path("key")});
  const std::string resizedSig = "4cd9tYwB1sNgd8pNzu9-IELB57vMYXuEWeu0gXinLbE";
  const std::string infoSig = "pC-IYnjpGxB-qQT7JV6TWU-d2xVvGxZkPdtTdBo36JQ";
  const std::string rootSig = "_v6AnKIZRJGzRYX62Y2cgTPLjRNRVTzhbdLrUyGSS5Q";
  const std::string subSig = "uVSPIw6ERg8-olRW8KgwFUwTIKWd4GTEhX9ZbO2EqBU";
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/hopper.jpg?Resize=40,30&sig=" + resizedSig, 200},
      {"/hopper.jpg?sig=" + resizedSig + "&Resize=40,30", 200},
      {"/hopper.jpg?info&sig=" + infoSig, 200},
      {"/?sig=" + rootSig, 200},
      {"/sub/?sig=" + subSig, 200},
      {"/hopper.jpg?Resize=40,30", 403},                    // missing
      {"/hopper.jpg?Resize=40,31&sig=" + resizedSig, 403},  // query changed
      {"/copy.jpg?Resize=40,30&sig=" + resizedSig, 403},    // replayed elsewhere
      {"/hopper.jpg?Resize=40,30&sig=" + resizedSig + "&sig=" + resizedSig, 403},
      {"/hopper.jpg?Resize=40,30&sig=" + infoSig, 403},
      {"/hopper.jpg?info", 403},
      {"/missing.jpg", 403},  // refused before the file is looked for
      // Folder pages list every picture under them and link to it: they need one too.
      {"/", 403},
      {"/sub/", 403},
      {"/sub/?sig=" + rootSig, 403},
  };
  for (const Case& c : cases) {
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
  }
  // A signed page signs the links it shows, and each of them works.
  const HttpReply page = Get("/?sig=" + rootSig);
  ASSERT_EQ(page.status, 200);
  std::vector<std::string> links;
  for (size_t at = 0; (at = page.body.find("=\"/", at)) != std::string::npos; ++at) {
    std::string link = page.body.substr(at + 2, page.body.find('"', at + 2) - at - 2);
    for (size_t amp; (amp = link.find("&amp;")) != std::string::npos;) link.replace(amp, 5, "&");
    links.push_back(link);
  }
  ASSERT_GE(links.size(), 5u) << page.body;  // the folder, and each picture and its thumbnail
  for (const std::string& link : links) {
    EXPECT_NE(link.find("sig="), std::string::npos) << link;
    EXPECT_EQ(Get(link).status, 200) << link;
    EXPECT_EQ(Get(UnsignedLink(link)).status, 403) << link;
  }
}

}  // namespace
}  // namespace fwtest
