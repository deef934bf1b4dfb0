// framewright serve as an HTTP server under load and while stopping: keep-alive, picture slots
// and their queue, connection limits, health and metrics, limits, and SIGTERM.
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "decoders/wmf_metafile_builder.h"
#include "serve_http_fixture.h"

namespace fwtest {
namespace {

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
// 32 requests at once, and a longest wait of many times what the whole burst takes. The server
// judges by the mean of its own last few jobs, and on a busy machine one slow job among them can
// lift that mean several times over the median measured here: hence the wide margin.
TEST_F(ServeHttpTest, ABurstWithAShortExpectedWaitIsQueuedWhole) {
  Start({"--workers", "1"});
  TimeRequests(m_server.port(), kQuickTarget, 1);  // warms the libraries up
  const double quick = TimeRequests(m_server.port(), kQuickTarget, 5)[2];
  ASSERT_EQ(m_server.Stop(), 0);
  const double maxWait = 10 * 32 * quick;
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
