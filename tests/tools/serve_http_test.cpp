// framewright serve as an HTTP server under load and while stopping: keep-alive, picture slots
// and their queue, connection limits, health and metrics, and SIGTERM.
#include <thread>

#include "serve_process.h"

namespace fwtest {
namespace {

// Work that keeps a slot busy for a long time on any machine: a 36-megapixel picture made
// from a small one and written as JPEG.
const std::string kSlowTarget = "/hopper.jpg?Resize=6000,6000";
const std::string kQuickTarget = "/hopper.jpg?Resize=40,30";

class ServeHttpTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::filesystem::create_directories(m_dir / "root");
    std::filesystem::copy_file(std::filesystem::path(FIXTURES_DIR) / "jpeg/hopper.jpg",
                               m_dir / "root/hopper.jpg");
  }

  void Start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root", Path("root"), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(m_server.Start(arguments, Path("serve.log"), m_environment))
        << ReadFile(Path("serve.log"));
  }

  HttpReply Get(const std::string& target, const std::string& headers = {}) {
    return HttpRequestOnce(m_server.port(), "GET", target, headers);
  }

  // The value of one unlabelled sample of /metrics, -1 when it is missing.
  double Metric(const std::string& name) {
    const HttpReply reply = Get("/metrics");
    for (const std::string& line : Lines(reply.body)) {
      if (line.rfind(name + " ", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
    }
    return -1;
  }

  // Waits until the server reports `count` requests running in picture slots.
  void WaitForInFlight(int count) {
    for (int i = 0; i < 3000 && Metric("framewright_http_requests_in_flight") != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Metric("framewright_http_requests_in_flight"), count);
  }

  ServeProcess m_server;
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
  Start({"--workers", "1", "--queue", "1"});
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
  Start({"--workers", "1"});
  HttpConnection slow(m_server.port());
  ASSERT_TRUE(slow.Send("GET", kSlowTarget));
  WaitForInFlight(1);
  const int port = m_server.port();
  kill(m_server.pid(), SIGTERM);
  const HttpReply reply = slow.Receive();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("connection"), "close");
  EXPECT_EQ(m_server.Stop(0), 0);
  EXPECT_FALSE(HttpConnection(port).open()) << "still listening after it stopped";
}

TEST_F(ServeHttpTest, HealthAndMetricsMoveToTheAdminAddress) {
  Start({"--admin-listen", "127.0.0.1:0"});
  const int admin = m_server.ReadPort();
  ASSERT_GT(admin, 0);
  EXPECT_EQ(Get("/healthz").status, 404);
  EXPECT_EQ(Get(kQuickTarget).status, 200);
  const HttpReply health = HttpRequestOnce(admin, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  const HttpReply metrics = HttpRequestOnce(admin, "GET", "/metrics");
  EXPECT_NE(metrics.body.find("framewright_http_requests_total{code=\"200\"} 1\n"),
            std::string::npos)
      << metrics.body;
  EXPECT_EQ(HttpRequestOnce(admin, "GET", kQuickTarget).status, 404);
}

TEST_F(ServeHttpTest, MalformedOptionsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--workers", "0"},      {"--workers", "x"},         {"--queue", "-1"},
      {"--time-limit", "1s"},  {"--max-age", "soon"},      {"--max-connections", "0"},
      {"--admin-listen", "8"}, {"--listen", "host:99999"}, {"--frobnicate", "1"},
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
