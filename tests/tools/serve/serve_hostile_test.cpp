// framewright serve against clients that mean harm: connections that trickle their request,
// oversized headers and targets, damaged pictures, and many mixed requests that must not make
// the server grow.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <string_view>
#include <thread>

#include "serve_process.h"

namespace fwtest {
namespace {

const std::string kQuickTarget = "/hopper.jpg?Resize=40,30";

// Damaged files that the independent reader (Pillow) refuses as well: each is an error answer.
// The folder and name under tests/fixtures; the server's root holds them flat.
const char* const kDamaged[] = {
    "bmp/b/badbitcount.bmp",                                    // bit count 30000
    "bmp/b/badpalettesize.bmp",                                 // 305402420 palette colours
    "bmp/b/badwidth.bmp",                                       // negative width
    "bmp/b/reallybig.bmp",                                      // 3000000 x 2000000
    "bmp/b/shortfile.bmp",                                      // ends inside the pixel rows
    "tga/cross_scan_line_truncated.tga",                        // ends inside a literal packet
    "pcx/ossfuzz-4836216264589312.pcx",                         // unknown encoding
    "png/xcsn0g01.png",                                         // IDAT checksum wrong
    "png/xdtn0g01.png",                                         // no IDAT
    "png/xhdn0g08.png",                                         // IHDR checksum wrong
    "png/xs4n0g01.png",                                         // bad signature
    "gif/decompression_bomb.gif",                               // LZW code size out of range
    "gif/zero_width.gif",                                       // LZW code size out of range
    "tiff/crash-0c7e0e8e11ce787078f00b5b0ca409a167f070e0.tif",  // strip past the file's end
};

// Damaged past what Pillow and ImageMagick read, but our TIFF reader makes a picture of it: it
// needs only a complete answer of either kind.
const char* const kDamagedButRead = "tiff/crash-2020-10-test.tif";

std::string FlatName(const std::string& fixture) {
  return fixture.substr(fixture.rfind('/') + 1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// VmRSS of a process in kB, 0 when it cannot be read.
long ResidentKilobytes(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nVmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 7);
}

class ServeHostileTest : public ServeTestBase {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A server that closes on a half-sent request must fail the check, not kill the test.
    signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path fixtures(FIXTURES_DIR);
    std::filesystem::create_directories(m_dir / "root");
    std::filesystem::copy_file(fixtures / "jpeg/hopper.jpg", m_dir / "root/hopper.jpg");
    std::vector<const char*> files(std::begin(kDamaged), std::end(kDamaged));
    files.push_back(kDamagedButRead);
    for (const char* damaged : files) {
      std::filesystem::copy_file(fixtures / damaged, m_dir / "root" / FlatName(damaged));
    }
  }

  // Seconds for each of `count` small picture requests, each on a connection of its own.
  std::vector<double> TimeQuickRequests(int count) {
    std::vector<double> seconds;
    for (int i = 0; i < count; ++i) {
      const auto begun = std::chrono::steady_clock::now();
      const HttpReply reply = HttpRequestOnce(m_server.port(), "GET", kQuickTarget);
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
      EXPECT_EQ(reply.status, 200);
    }
    return seconds;
  }
};

// Connections that write their request one byte a second, forever in the server's eyes, from
// another loopback address than the ordinary clients.
// Raw sockets: a trickle is no whole request, which is all HttpConnection sends.
class Tricklers {
 public:
  // The last part is held back until Finish, so no trickled request ever completes by itself.
  static constexpr std::string_view kTrickled = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  static constexpr std::string_view kHeldBack = "Connection: close\r\n\r\n";

  Tricklers(int port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd >= 0) m_fds.push_back(fd);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
          connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_connected = false;
      }
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~Tricklers() {
    StopTrickling();
    for (const int fd : m_fds) close(fd);
  }
  Tricklers(const Tricklers&) = delete;
  Tricklers& operator=(const Tricklers&) = delete;

  bool connected() const { return m_connected; }
  size_t sent() const { return m_sent.load(); }

  void StopTrickling() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  // Sends the rest of every request at once; the number answered with the health text.
  int Finish() {
    StopTrickling();
    const std::string rest = std::string(kTrickled.substr(m_sent)) + std::string(kHeldBack);
    for (const int fd : m_fds) Write(fd, rest);
    return static_cast<int>(std::count_if(m_fds.begin(), m_fds.end(), [](int fd) {
      const std::string answer = ReadToEnd(fd);
      return answer.rfind("HTTP/1.1 200 ", 0) == 0 && answer.ends_with("\r\n\r\nok\n");
    }));
  }

 private:
  static bool Write(int fd, std::string_view bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Everything until the server closes the connection, or until nothing comes for a minute.
  static std::string ReadToEnd(int fd) {
    std::string answer;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 60000) > 0) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      answer.append(buffer, static_cast<size_t>(got));
    }
    return answer;
  }

  void Run() {
    while (!m_stop && m_sent < kTrickled.size()) {
      for (const int fd : m_fds) Write(fd, kTrickled.substr(m_sent, 1));
      ++m_sent;
      for (int tick = 0; tick < 10 && !m_stop; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  std::vector<int> m_fds;
  bool m_connected = true;
  std::atomic<size_t> m_sent{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The bound on how much slower other clients may get while 200 connections trickle. Measured on
// this project's 2-core machine with both cores kept busy by shell loops for the whole run
// (two, and up to sixteen in the AddressSanitizer runs), eight runs of each build: the
// busy/quiet ratio of the medians stayed within 0.91 to 1.16 (optimised), 0.94 to 1.13
// (ThreadSanitizer) and 0.83 to 1.09 (AddressSanitizer), so twice the quiet median leaves room
// for a noisier machine while a server that slows down with the trickling connections (a thread
// or a slot held by each, work per byte) still fails.
constexpr double kTrickleSlowdownBound = 2.0;

TEST_F(ServeHostileTest, TricklingConnectionsDoNotSlowOtherClients) {
  // Held for as long as they trickle, the hardest case for the server: no deadline cuts them.
  Start({"--header-timeout", "600"});
  // One request first warms the picture libraries up.
  TimeQuickRequests(1);
  // Quiet and trickled rounds take turns, so that other work on a shared machine, which comes
  // and goes, falls on both alike.
  constexpr int kRounds = 5;
  constexpr int kSamplesPerRound = 21;
  std::vector<double> quiet;
  std::vector<double> busy;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<double> calm = TimeQuickRequests(kSamplesPerRound);
    quiet.insert(quiet.end(), calm.begin(), calm.end());
    Tricklers tricklers(m_server.port(), 200);
    ASSERT_TRUE(tricklers.connected());
    // Let the server see a byte or two on each before measuring.
    while (tricklers.sent() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<double> trickled = TimeQuickRequests(kSamplesPerRound);
    busy.insert(busy.end(), trickled.begin(), trickled.end());
    // Still trickling while the others were served: the slow requests were held, not dropped.
    EXPECT_LT(tricklers.sent(), Tricklers::kTrickled.size());
    EXPECT_EQ(tricklers.Finish(), 200);
  }
  const double busyMedian = Median(busy);
  const double quietMedian = Median(quiet);
  std::cout << "median " << busyMedian << " s while trickled, " << quietMedian << " s when quiet\n";
  EXPECT_LT(busyMedian, kTrickleSlowdownBound * quietMedian)
      << "median " << busyMedian << " s against " << quietMedian << " s when quiet";
}

// Writes `trickle` one byte every 50 ms until the server ends the connection or the trickle
// ends; the seconds from `since` until the end, or -1 when the connection outlived the trickle.
double TrickleUntilClosed(HttpConnection& connection, std::string_view trickle,
                          std::chrono::steady_clock::time_point since) {
  for (const char byte : trickle) {
    if (!connection.Write(std::string_view(&byte, 1)) || connection.ClosedByServer(0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool closed = connection.ClosedByServer(0);
  if (!closed && !connection.Write("\r\n\r\n")) return -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  return closed || connection.ClosedByServer(0) ? seconds : -1;
}

// A request must arrive whole within the deadline from its first byte, however steadily its
// bytes come, on a new connection or the next request of a kept-alive one.
TEST_F(ServeHostileTest, ARequestNotReadInTimeIsCutAtTheHeaderDeadline) {
  Start({"--header-timeout", "1"});
  // Six seconds of trickle each, six times the deadline.
  const std::string header = "X-Trickle: " + std::string(110, 'a');
  struct Case {
    const char* name;
    bool keptAlive;     // a whole request and its answer first
    std::string whole;  // sent at once
    std::string trickled;
  } cases[] = {
      {"a request line", false, "", "GET /" + std::string(120, 'a') + " HTTP/1.1"},
      {"headers", false, "GET " + kQuickTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", header},
      {"the next request's headers", true,
       "GET " + kQuickTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", header},
  };
  for (const Case& c : cases) {
    auto since = std::chrono::steady_clock::now();
    HttpConnection connection(m_server.port());
    if (c.keptAlive) {
      ASSERT_TRUE(connection.Send("GET", kQuickTarget));
      ASSERT_EQ(connection.Receive().status, 200);
      since = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(connection.Write(c.whole));
    const double seconds = TrickleUntilClosed(connection, c.trickled, since);
    EXPECT_GT(seconds, 0) << c.name << ": still open after the whole trickle";
    EXPECT_GE(seconds, 1.0) << c.name << ": cut before the deadline";
  }
  // Others are served meanwhile and after, and each cut is counted.
  EXPECT_EQ(Get(kQuickTarget).status, 200);
  EXPECT_EQ(MetricValue(m_server.port(),
                        "framewright_http_connections_closed_total{reason=\"header_deadline\"}"),
            static_cast<double>(std::size(cases)));
}

// A client that takes its answer a little at a time keeps its connection only as long as the
// send deadline: the answer (a megabyte of PNG) would otherwise take it a hundred seconds.
TEST_F(ServeHostileTest, AnAnswerNotTakenInTimeIsCutAtTheSendDeadline) {
  Start({"--send-timeout", "1"});
  HttpConnection slow(m_server.port(), "127.0.0.1", 4096);
  const auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(slow.Send("GET", "/hopper.jpg?Resize=1500,1500&format=png"));
  std::string received;
  char buffer[1024];
  for (;;) {
    pollfd wait{slow.fd(), POLLIN, 0};
    if (poll(&wait, 1, 60000) <= 0) break;
    const ssize_t got = read(slow.fd(), buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  ASSERT_EQ(received.rfind("HTTP/1.1 200 ", 0), 0u) << received.substr(0, 200);
  const size_t length =
      static_cast<size_t>(std::atoll(received.c_str() + received.find("Content-Length: ") + 16));
  EXPECT_GT(length, 1000000u);
  EXPECT_LT(received.size(), length) << "the whole answer arrived";
  EXPECT_GE(seconds, 1.0);
  EXPECT_EQ(MetricValue(m_server.port(),
                        "framewright_http_connections_closed_total{reason=\"send_deadline\"}"),
            1);
}

// One address holds at most its share of the connections; the others are not held back by it,
// and once one of its connections ends it may open another.
TEST_F(ServeHostileTest, EachAddressHoldsAtMostItsShareOfConnections) {
  Start({"--max-connections-per-address", "3", "--admin-listen", "127.0.0.1:0"});
  const int admin = m_server.ReadPort();
  ASSERT_GT(admin, 0);
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpConnection>(m_server.port(), "127.0.0.3"));
    ASSERT_TRUE(held.back()->Send("GET", kQuickTarget));
    ASSERT_EQ(held.back()->Receive().status, 200);
  }
  // The fourth is closed before its request is read.
  HttpConnection fourth(m_server.port(), "127.0.0.3");
  fourth.Send("GET", kQuickTarget);
  EXPECT_EQ(fourth.Receive().status, 0);
  HttpConnection other(m_server.port(), "127.0.0.4");
  ASSERT_TRUE(other.Send("GET", kQuickTarget));
  EXPECT_EQ(other.Receive().status, 200);
  EXPECT_EQ(
      MetricValue(admin, "framewright_http_connections_closed_total{reason=\"per_address_limit\"}"),
      1);
  EXPECT_EQ(MetricValue(admin, "framewright_http_connections_open"), 4);

  held.pop_back();
  for (int i = 0; i < 3000 && MetricValue(admin, "framewright_http_connections_open") != 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  HttpConnection fifth(m_server.port(), "127.0.0.3");
  ASSERT_TRUE(fifth.Send("GET", kQuickTarget));
  EXPECT_EQ(fifth.Receive().status, 200);
}

TEST_F(ServeHostileTest, OversizedHeadersAndTargetsAreRefused) {
  Start({});
  std::string manyHeaders;
  for (int i = 0; i < 1000; ++i)
    manyHeaders += "X-Filler-" + std::to_string(i) + ": 0123456789abcdef0123456789\r\n";
  struct Case {
    std::string name;
    std::string target;
    std::string headers;
    int status;
  } cases[] = {
      {"one 40 KB header", kQuickTarget, "X-Filler: " + std::string(40 * 1024, 'a') + "\r\n", 431},
      {"1000 headers", kQuickTarget, manyHeaders, 431},
      {"a 5000-byte query", "/hopper.jpg?Resize=40,30&" + std::string(5000, 'q'), {}, 414},
      {"a 40 KB path", "/" + std::string(40 * 1024, 'p') + ".jpg", {}, 414},
  };
  for (const Case& c : cases) {
    const HttpReply reply = HttpRequestOnce(m_server.port(), "GET", c.target, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
  // Nothing of that stays behind.
  EXPECT_EQ(HttpRequestOnce(m_server.port(), "GET", kQuickTarget).status, 200);
}

TEST_F(ServeHostileTest, EachDamagedFileAnswersAnError) {
  Start({});
  for (const char* damaged : kDamaged) {
    const HttpReply reply = HttpRequestOnce(m_server.port(), "GET", "/" + FlatName(damaged));
    EXPECT_GE(reply.status, 400) << damaged << ": " << reply.body;
    EXPECT_LT(reply.status, 600) << damaged;
  }
  const HttpReply read = HttpRequestOnce(m_server.port(), "GET", "/" + FlatName(kDamagedButRead));
  EXPECT_TRUE(read.status == 200 || (read.status >= 400 && read.status < 600)) << read.status;
  EXPECT_EQ(HttpRequestOnce(m_server.port(), "GET", kQuickTarget).status, 200);
}

// Requests of every outcome, over and over, on keep-alive connections.
struct MixedRequest {
  std::string target;
  int status;
};
const MixedRequest kMixed[] = {
    {kQuickTarget, 200},
    {"/badwidth.bmp", 422},
    {"/missing.jpg", 404},
    {"/hopper.jpg?Resize=%zz", 400},
    {"/shortfile.bmp?Resize=20,20", 422},
    {"/hopper.jpg?Rotate=90&Resize=30,20", 200},
    {"/hopper.jpg?info", 200},
    {"/xs4n0g01.png", 415},
};

// Sends `count` requests from the mix; the number whose answer had another status.
int SendMixed(int port, int count, int offset) {
  auto connection = std::make_unique<HttpConnection>(port);
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const MixedRequest& request = kMixed[(offset + i) % std::size(kMixed)];
    HttpReply reply;
    if (connection->Send("GET", request.target)) reply = connection->Receive();
    if (reply.status != request.status) {
      ++wrong;
      ADD_FAILURE() << request.target << " answered " << reply.status;
    }
    // A connection the server ended (it may after an error) is replaced.
    if (reply.status == 0 || reply.Header("connection") == "close") {
      connection = std::make_unique<HttpConnection>(port);
    }
  }
  return wrong;
}

// `total` requests from several client threads at once; the number answered wrongly.
int SendMixedInParallel(int port, int total) {
  constexpr int kClients = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] { wrong += SendMixed(port, total / kClients, c); });
  }
  for (std::thread& client : clients) client.join();
  return wrong.load();
}

TEST_F(ServeHostileTest, MemoryStaysFlatOverManyMixedRequests) {
  // The queue holds every client, so none is refused for being busy.
  Start({"--queue", "8"});
  ASSERT_EQ(SendMixedInParallel(m_server.port(), 1000), 0);
  const long first = ResidentKilobytes(m_server.pid());
  ASSERT_GT(first, 0);
  ASSERT_EQ(SendMixedInParallel(m_server.port(), 9000), 0);
  const long last = ResidentKilobytes(m_server.pid());
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine and its own records grow with every
  // allocation, so the resident size says nothing about leaks there (its leak check at exit
  // does, and TearDown sees that as an unclean exit).
  std::cout << "resident " << first << " kB after 1000, " << last << " kB after 10000\n";
#else
  EXPECT_LE(last, first + first / 5) << first << " kB after 1000 requests";
  EXPECT_GE(last, first - first / 5) << first << " kB after 1000 requests";
#endif
}

}  // namespace
}  // namespace fwtest
