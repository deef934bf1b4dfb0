// framewright serve as an HTTP server under load and while stopping: keep-alive, picture slots
// and their queue, connection limits, health and metrics, and SIGTERM.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>

#include "decoders/wmf_metafile_builder.h"
#include "picture_checks.h"
#include "serve_process.h"
#include "support/pillow.h"

namespace fwtest {
namespace {

// Work that keeps a slot busy for a long time on any machine, loaded or not: a small picture
// made into 36 megapixels three times over, then written as JPEG.
const std::string kSlowTarget = "/hopper.jpg?Resize=6000,6000&Resize=6001,6000&Resize=6000,6001";
const std::string kQuickTarget = "/hopper.jpg?Resize=40,30";
// Work that takes a slot for some tens of milliseconds (an optimised build on an idle machine).
const std::string kMediumTarget = "/hopper.jpg?Resize=2000,2000&Resize=2001,2000";
// A time limit the slow work never reaches, for tests that need it to finish: they must not
// depend on the machine's speed, and a ThreadSanitizer build runs the work many times slower.
const char* const kAmpleTimeLimit = "600";

class ServeHttpTest : public ServeTestBase {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(m_dir / "root");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "jpeg/hopper.jpg",
                               m_dir / "root/hopper.jpg");
  }

  // The value of one sample of /metrics, -1 when it is missing.
  double Metric(const std::string& sample) { return MetricValue(m_server.port(), sample); }

  // Waits until the server reports `count` requests running in picture slots.
  void WaitForInFlight(int count) {
    for (int i = 0; i < 3000 && Metric("framewright_http_requests_in_flight") != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Metric("framewright_http_requests_in_flight"), count);
  }
};

TEST_F(ServeHttpTest, OneConnectionCarriesRequestAfterRequest) {
  Start({});
  HttpConnection connection(m_server.port());
  size_t length = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.Send("GET", kQuickTarget));
    const HttpReply reply = connection.Receive();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Header("content-type"), "image/jpeg");
    EXPECT_NE(reply.Header("connection"), "close");
    length = reply.body.size();
  }
  // HEAD: the same headers, no body, and the connection goes on.
  ASSERT_TRUE(connection.Send("HEAD", kQuickTarget));
  const HttpReply head = connection.Receive(true);
  ASSERT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(length));
  ASSERT_TRUE(connection.Send("GET", "/healthz"));
  EXPECT_EQ(connection.Receive().body, "ok\n");
}

TEST_F(ServeHttpTest, OtherMethodsAreRefused) {
  Start({});
  const HttpReply reply = HttpRequestOnce(m_server.port(), "POST", kQuickTarget);
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(reply.Header("allow"), "GET, HEAD");
}

TEST_F(ServeHttpTest, BeyondTheQueueRequestsAreRefusedAtOnce) {
  Start({"--workers", "1", "--queue", "1", "--time-limit", kAmpleTimeLimit});
  HttpConnection slow(m_server.port());
  ASSERT_TRUE(slow.Send("GET", kSlowTarget));
  WaitForInFlight(1);
  // The slot is busy: one request may wait, the next is refused without waiting.
  HttpConnection waiting(m_server.port());
  ASSERT_TRUE(waiting.Send("GET", kQuickTarget));
  for (int i = 0; i < 3000 && Metric("framewright_http_requests_queued") != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const HttpReply refused = Get(kQuickTarget);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("retry-after"), "1");
  // Health and metrics never wait for a slot.
  EXPECT_EQ(Get("/healthz").status, 200);
  EXPECT_EQ(Metric("framewright_http_requests_refused_total"), 1);

  EXPECT_EQ(slow.Receive().status, 200);
  EXPECT_EQ(waiting.Receive().status, 200);
}

// Seconds for each of `count` requests for `target`, one after the other.
std::vector<double> TimeRequests(int port, const std::string& target, int count) {
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpRequestOnce(port, "GET", target).status, 200);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds;
}

struct BurstReply {
  int status = 0;
  std::string retryAfter;
  double seconds = 0;
};

// `count` requests for `target` at once, each on a connection of its own.
std::vector<BurstReply> Burst(int port, const std::string& target, int count) {
  std::vector<std::unique_ptr<HttpConnection>> connections;
  for (int i = 0; i < count; ++i) connections.push_back(std::make_unique<HttpConnection>(port));
  const auto sent = std::chrono::steady_clock::now();
  for (auto& connection : connections) EXPECT_TRUE(connection->Send("GET", target));
  std::vector<BurstReply> replies(connections.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < connections.size(); ++i) {
    readers.emplace_back([&, i] {
      const HttpReply reply = connections[i]->Receive();
      replies[i] = {reply.status, reply.Header("retry-after"),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()};
    });
  }
  for (std::thread& reader : readers) reader.join();
  return replies;
}

// A burst far beyond the number of workers is queued whole when its wait is short: one worker,
// 32 requests at once, and a longest wait of many times what the whole burst takes.
TEST_F(ServeHttpTest, ABurstWithAShortExpectedWaitIsQueuedWhole) {
  Start({"--workers", "1"});
  TimeRequests(m_server.port(), kQuickTarget, 1);  // warms the libraries up
  const double quick = TimeRequests(m_server.port(), kQuickTarget, 5)[2];
  ASSERT_EQ(m_server.Stop(), 0);
  const double maxWait = 3 * 32 * quick;
  Start({"--workers", "1", "--max-wait", std::to_string(maxWait), "--time-limit", kAmpleTimeLimit});
  TimeRequests(m_server.port(), kQuickTarget, 5);  // the server's own recent mean
  for (const BurstReply& reply : Burst(m_server.port(), kQuickTarget, 32)) {
    EXPECT_EQ(reply.status, 200);
  }
  EXPECT_EQ(Metric("framewright_http_requests_refused_total"), 0);
  EXPECT_EQ(Metric("framewright_http_queue_wait_seconds_count"), 5 + 32);
}

// Work that would wait past --max-wait is refused at once, with a Retry-After from the expected
// wait, and the rest is done. The figures come from the slow work's own time on this machine:
// with a longest wait of 2.5 times it, at most the running request and the next few fit.
TEST_F(ServeHttpTest, RequestsThatWouldWaitTooLongAreRefusedAtOnce) {
  Start({"--workers", "1", "--time-limit", kAmpleTimeLimit});
  const double medium = TimeRequests(m_server.port(), kMediumTarget, 2)[1];
  ASSERT_EQ(m_server.Stop(), 0);
  Start({"--workers", "1", "--max-wait", std::to_string(2.5 * medium), "--time-limit",
         kAmpleTimeLimit});
  TimeRequests(m_server.port(), kMediumTarget, 2);  // the server's own recent mean
  int answered = 0;
  int refused = 0;
  for (const BurstReply& reply : Burst(m_server.port(), kMediumTarget, 8)) {
    if (reply.status == 200) {
      ++answered;
    } else {
      ASSERT_EQ(reply.status, 503);
      ++refused;
      EXPECT_LT(reply.seconds, medium / 2) << "a refusal waited";
      EXPECT_GE(std::atoi(reply.retryAfter.c_str()), 1) << reply.retryAfter;
    }
  }
  EXPECT_GE(answered, 2);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(Metric("framewright_http_requests_refused_total"), refused);
  // The warm-up and the burst's queued requests each waited once.
  EXPECT_EQ(Metric("framewright_http_queue_wait_seconds_count"), 2 + answered);
}

TEST_F(ServeHttpTest, IdleConnectionsHoldNoSlot) {
  Start({"--workers", "1", "--queue", "0"});
  // Open connections, some silent and some kept alive after a request, and a request still
  // finds the one slot free.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(m_server.port()));
    ASSERT_TRUE(idle.back()->open());
    if (i % 2 == 0) {
      ASSERT_TRUE(idle.back()->Send("GET", kQuickTarget));
      ASSERT_EQ(idle.back()->Receive().status, 200);
    }
  }
  EXPECT_EQ(Get(kQuickTarget).status, 200);
}

TEST_F(ServeHttpTest, ConnectionsBeyondTheLimitWaitForOneToClose) {
  Start({"--max-connections", "2"});
  auto first = std::make_unique<HttpConnection>(m_server.port());
  HttpConnection second(m_server.port());
  ASSERT_TRUE(first->Send("GET", kQuickTarget));
  ASSERT_TRUE(second.Send("GET", kQuickTarget));
  EXPECT_EQ(first->Receive().status, 200);
  EXPECT_EQ(second.Receive().status, 200);
  // Both stay open: a third connection is not taken up until one of them closes.
  HttpConnection third(m_server.port());
  ASSERT_TRUE(third.Send("GET", kQuickTarget));
  EXPECT_EQ(third.Receive(false, 1).status, 0);
  first.reset();
  EXPECT_EQ(third.Receive().status, 200);
}

TEST_F(ServeHttpTest, SigtermAnswersTheRequestsInFlightAndExitsZero) {
  Start({"--workers", "1", "--admin-listen", "127.0.0.1:0", "--time-limit", kAmpleTimeLimit});
  const int admin = m_server.ReadPort();
  HttpConnection slow(m_server.port());
  ASSERT_TRUE(slow.Send("GET", kSlowTarget));
  for (int i = 0; i < 3000; ++i) {
    const HttpReply metrics = HttpRequestOnce(admin, "GET", "/metrics");
    if (metrics.body.find("\nframewright_http_requests_in_flight 1\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int port = m_server.port();
  kill(m_server.pid(), SIGTERM);
  // While it stops, the health check says so, and no new connection is taken.
  HttpReply health;
  for (int i = 0; i < 3000 && health.status != 503; ++i) {
    health = HttpRequestOnce(admin, "GET", "/healthz");
  }
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.body, "stopping\n");
  EXPECT_FALSE(HttpConnection(port).open()) << "still listening while it stops";
  const HttpReply reply = slow.Receive();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("connection"), "close");
  EXPECT_EQ(m_server.Stop(0), 0);
}

TEST_F(ServeHttpTest, HealthAndMetricsMoveToTheAdminAddress) {
  Start({"--admin-listen", "127.0.0.1:0", "--name", "node-1"});
  const int admin = m_server.ReadPort();
  ASSERT_GT(admin, 0);
  EXPECT_EQ(Get("/healthz").status, 404);
  const HttpReply picture = Get(kQuickTarget);
  EXPECT_EQ(picture.status, 200);
  // The instance names itself on every answer, whichever listener gave it.
  EXPECT_EQ(picture.Header("x-served-by"), "node-1");
  EXPECT_EQ(Get("/healthz").Header("x-served-by"), "node-1");
  const HttpReply health = HttpRequestOnce(admin, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.Header("x-served-by"), "node-1");
  EXPECT_EQ(health.body, "ok\n");
  const HttpReply metrics = HttpRequestOnce(admin, "GET", "/metrics");
  EXPECT_NE(metrics.body.find("framewright_http_requests_total{code=\"200\"} 1\n"),
            std::string::npos)
      << metrics.body;
  EXPECT_EQ(HttpRequestOnce(admin, "GET", kQuickTarget).status, 404);
}

// A service manager names the admin address in the environment (the systemd unit does, per
// instance); --admin-listen wins over it, and a malformed one stops the server.
TEST_F(ServeHttpTest, TheAdminAddressMayComeFromTheEnvironment) {
  m_environment["FRAMEWRIGHT_ADMIN_LISTEN"] = "127.0.0.1:0";
  Start({});
  const int admin = m_server.ReadPort();
  ASSERT_GT(admin, 0);
  EXPECT_EQ(Get("/healthz").status, 404);
  EXPECT_EQ(HttpRequestOnce(admin, "GET", "/healthz").status, 200);
  ASSERT_EQ(m_server.Stop(), 0);

  m_environment["FRAMEWRIGHT_ADMIN_LISTEN"] = "eight";
  const CommandResult refused = Run({"serve", "--root", Path("root")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("FRAMEWRIGHT_ADMIN_LISTEN takes HOST:PORT, not 'eight'"),
            std::string::npos)
      << refused.err;
}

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

TEST_F(ServeHttpTest, FolderPagesCanBeSwitchedOff) {
  std::filesystem::create_directories(m_dir / "root/sub");
  Start({"--no-folder-pages"});
  for (const char* folder : {"/", "/sub/", "/sub"}) {
    const HttpReply reply = Get(folder);
    EXPECT_EQ(reply.status, 403) << folder;
    EXPECT_EQ(reply.body, "Folder pages are switched off.\n") << folder;
  }
  EXPECT_EQ(Get("/missing/").status, 404);
  EXPECT_EQ(Get(kQuickTarget).status, 200);
}

TEST_F(ServeHttpTest, ARequestPastItsTimeLimitAnswers503) {
  Start({"--time-limit", "0.05"});
  const HttpReply slow = Get(kSlowTarget);
  EXPECT_EQ(slow.status, 503) << slow.body;
  EXPECT_EQ(slow.body, "The operation took longer than its time limit.\n");
  // The limit is the server's: a request cannot lift it.
  EXPECT_EQ(Get(kSlowTarget + "&TimeLimit=0").status, 400);
}

TEST_F(ServeHttpTest, ARequestBeyondTheMemoryLimitAnswers422AndTheServerGoesOn) {
  // 6000 x 6000 pixels of canvas for a metafile of a few dozen bytes: 144 MB, within the
  // server's pixel limit and the default budget, beyond a budget of 64 MiB.
  fwtest::WmfBuilder wmf(0, 0, 6000, 6000, 96);
  wmf.WindowOrg(0, 0).WindowExt(6000, 6000).Rectangle(10, 10, 5990, 5990);
  const std::vector<uint8_t> file = wmf.Finish();
  WriteFile(Path("root/large.wmf"), std::string(file.begin(), file.end()));
  Start({"--max-memory", "67108864", "--workers", "1"});
  const std::string limit =
      "Maximum size for image was exceeded. The picture needs more memory than the limit of "
      "67108864 bytes (FRAMEWRIGHT_MAX_MEMORY).";
  const HttpReply load = Get("/large.wmf");
  EXPECT_EQ(load.status, 422) << load.body;
  EXPECT_NE(load.body.find(limit), std::string::npos) << load.body;
  // An edit whose result (144 MB) does not fit fails the same way.
  const HttpReply edit = Get("/hopper.jpg?Resize=6000,6000");
  EXPECT_EQ(edit.status, 422) << edit.body;
  EXPECT_NE(edit.body.find(limit), std::string::npos) << edit.body;
  // The same worker goes on with the next request.
  EXPECT_EQ(Get(kQuickTarget).status, 200);
  EXPECT_EQ(Get("/healthz").status, 200);
}

// A second server on the same address says why it cannot listen.
TEST_F(ServeHttpTest, AnAddressInUseIsNamedAsTheCause) {
  Start({});
  const std::string address = "127.0.0.1:" + std::to_string(m_server.port());
  const CommandResult second = Run({"serve", "--root", Path("root"), "--listen", address});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "framewright: serve: cannot listen on " + address + ": Address already in use\n");
}

// "Max open files" of a process: its soft limit, 0 when it cannot be read.
long OpenFilesLimit(pid_t pid) {
  for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/limits"))) {
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 14);
  }
  return 0;
}

// The default of thousands of connections needs as many files: the soft limit is raised to it,
// and a hard limit below it stops the server with the reason.
TEST_F(ServeHttpTest, TheLimitOnOpenFilesIsRaisedForTheConnections) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_max, 8192u) << "this machine's hard limit is too low for the test";
  limit.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  Start({});
  EXPECT_GE(OpenFilesLimit(m_server.pid()), 4096);
  EXPECT_EQ(Get(kQuickTarget).status, 200);
  ASSERT_EQ(m_server.Stop(), 0);

  limit.rlim_max = 1024;  // for this test's process only, which ends with the test
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  const CommandResult refused = Run({"serve", "--root", Path("root"), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--max-connections 4096 needs "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("hard limit is 1024"), std::string::npos) << refused.err;
  // Fewer connections fit.
  Start({"--max-connections", "512"});
  EXPECT_EQ(Get(kQuickTarget).status, 200);
}

TEST_F(ServeHttpTest, MalformedOptionsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--workers", "0"},      {"--workers", "x"},
      {"--queue", "-1"},       {"--time-limit", "1s"},
      {"--max-age", "soon"},   {"--max-connections", "0"},
      {"--admin-listen", "8"}, {"--listen", "host:99999"},
      {"--frobnicate", "1"},   {"--name", "two words"},
      {"--max-memory", "0"},   {"--max-memory", "64M"},
      {"--max-memory", "-1"},  {"--max-memory", "281474976710657"},
      {"--formats", "jpeg"},   {"--formats", "webp,webp"},
      {"--formats", "WebP"},   {"--formats", "avif,"},
      {"--formats", "png"},    {"--formats", "none,webp"},
      {"--quality", "0"},      {"--quality", "101"},
      {"--quality", "high"},   {"--max-wait", "soon"},
      {"--max-wait", "-1"},    {"--header-timeout", "0"},
      {"--send-timeout", "0"}, {"--header-timeout", "1m"},
      {"--max-connections-per-address", "-1"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> arguments = {"serve", "--root", Path("root")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const CommandResult result = Run(arguments);
    EXPECT_EQ(result.status, 2) << options[0] << " " << options[1] << ": " << result.err;
  }
}

}  // namespace
}  // namespace fwtest
