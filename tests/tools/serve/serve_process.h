#pragma once

// A `framewright serve` process for tests, on a free loopback port, and a plain HTTP/1.1 client
// that writes requests byte for byte on a socket, so that nothing on the client side tidies a
// request before the server sees it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>

#include "command_runner.h"

namespace fwtest {

struct HttpReply {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// One client connection; requests on it may follow each other (keep-alive).
class HttpConnection {
 public:
  // `from`: the loopback address the connection comes from (any of 127.0.0.0/8).
  // `receiveBuffer`: a small one makes a client that reads slowly hold the answer back.
  explicit HttpConnection(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && receiveBuffer > 0) {
      setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (m_fd >= 0 && (bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
                      connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~HttpConnection() {
    if (m_fd >= 0) close(m_fd);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool open() const { return m_fd >= 0; }

  int fd() const { return m_fd; }

  // Writes bytes as they are, a part of a request or more than one.
  bool Write(std::string_view bytes) {
    return m_fd >= 0 &&
           write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  bool Send(const std::string& method, const std::string& target, const std::string& headers = {}) {
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
    return m_fd >= 0 &&
           write(m_fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  }

  // Reads one answer (a HEAD or 304 answer has no body); status 0 when the connection ended
  // first or nothing came within `seconds`.
  HttpReply Receive(bool head = false, int seconds = 60) {
    HttpReply reply;
    size_t headersEnd;
    while ((headersEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(seconds)) return reply;
    }
    const std::string head_ = m_pending.substr(0, headersEnd);
    m_pending.erase(0, headersEnd + 4);
    if (head_.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    const int status = std::atoi(head_.c_str() + 9);
    for (size_t line = head_.find("\r\n"); line != std::string::npos;) {
      const size_t next = head_.find("\r\n", line + 2);
      const std::string field = head_.substr(line + 2, next - line - 2);
      const size_t colon = field.find(':');
      if (colon != std::string::npos) {
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        reply.headers[name] = field.substr(field.find_first_not_of(' ', colon + 1));
      }
      line = next;
    }
    size_t length = 0;
    if (!head && status != 304 && status != 204) {
      length = static_cast<size_t>(std::atoll(reply.Header("content-length").c_str()));
    }
    while (m_pending.size() < length) {
      if (!ReadMore(seconds)) return reply;
    }
    reply.body = m_pending.substr(0, length);
    m_pending.erase(0, length);
    reply.status = status;
    return reply;
  }

  // True when the server closed the connection (end of file) within `seconds`.
  bool ClosedByServer(int seconds) {
    pollfd wait{m_fd, POLLIN, 0};
    if (poll(&wait, 1, seconds * 1000) <= 0) return false;
    char c;
    return read(m_fd, &c, 1) <= 0;
  }

 private:
  bool ReadMore(int seconds) {
    pollfd wait{m_fd, POLLIN, 0};
    if (m_fd < 0 || poll(&wait, 1, seconds * 1000) <= 0) return false;
    char buffer[65536];
    const ssize_t got = read(m_fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    m_pending.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int m_fd = -1;
  std::string m_pending;
};

// One request on a connection of its own.
inline HttpReply HttpRequestOnce(int port, const std::string& method, const std::string& target,
                                 const std::string& headers = {}) {
  HttpConnection connection(port);
  if (!connection.Send(method, target, headers + "Connection: close\r\n")) return {};
  return connection.Receive(method == "HEAD");
}

// The value of one sample of a server's /metrics, such as
// `framewright_http_connections_closed_total{reason="header_deadline"}`; -1 when it is missing.
inline double MetricValue(int port, const std::string& sample) {
  const HttpReply reply = HttpRequestOnce(port, "GET", "/metrics");
  for (const std::string& line : Lines(reply.body)) {
    if (line.rfind(sample + " ", 0) == 0) return std::atof(line.c_str() + sample.size() + 1);
  }
  return -1;
}

// The server as a child process; its standard error goes to a log file.
class ServeProcess {
 public:
  ~ServeProcess() {
    if (m_pid > 0) Stop(SIGKILL);
  }

  // Starts `framewright serve ARGUMENTS` and reads the addresses from the lines it prints:
  // the page address, then the operations address when it has one.
  bool Start(const std::vector<std::string>& arguments, const std::string& log,
             const std::map<std::string, std::string>& environment) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::vector<std::string> words = {FRAMEWRIGHT_COMMAND, "serve"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> pairs;
    for (char** entry = environ; *entry != nullptr; ++entry) pairs.push_back(*entry);
    for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      m_pid = -1;
      close(out[0]);
      return false;
    }
    m_out = out[0];
    m_port = ReadPort();
    return m_port > 0;
  }

  // The next address line's port ("... on http://HOST:PORT/"), 0 when none comes.
  int ReadPort() {
    std::string line;
    char c = 0;
    while (read(m_out, &c, 1) == 1 && c != '\n') line += c;
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  }

  int port() const { return m_port; }
  pid_t pid() const { return m_pid; }

  // Sends the signal and waits for the exit; the exit status, or -1 when it did not exit.
  int Stop(int signal = SIGTERM) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (m_out >= 0) close(m_out);
    m_out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_port = 0;
};

// A test with a server of its own, serving the test folder's "root" on a free loopback port and
// logging to "serve.log" there. A server that ends unclean (a sanitizer's report, a crash) fails
// the test that ran it.
class ServeTestBase : public CommandTest {
 protected:
  void TearDown() override {
    if (m_server.pid() > 0) {
      EXPECT_EQ(m_server.Stop(), 0)
          << "serve did not stop cleanly: " << ReadFile(Path("serve.log"));
    }
    CommandTest::TearDown();
  }

  void Start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--root", Path("root"), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(m_server.Start(arguments, Path("serve.log"), m_environment))
        << ReadFile(Path("serve.log"));
  }

  HttpReply Get(const std::string& target, const std::string& headers = {}) {
    return HttpRequestOnce(m_server.port(), "GET", target, headers);
  }

  ServeProcess m_server;
};

}  // namespace fwtest
