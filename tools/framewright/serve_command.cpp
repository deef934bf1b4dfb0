// framewright serve: the page host as an HTTP server.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "commands.h"
#include "output.h"
#include "page_server.h"
#include "usage.h"

namespace fw::command {
namespace {

constexpr const char* kInfoProgId = "Tessarine.InfoRetriever";
// Pictures a request may make, unless FRAMEWRIGHT_MAX_PIXELS says otherwise: a 50-megapixel
// picture takes 200 MB at 32 bits, and every worker may hold one or two.
constexpr const char* kDefaultMaxPixels = "50000000";
constexpr int kMaxThreads = 256;

struct ServeOptions {
  std::string root;
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = 0;  // 0: one per processor
  bool decodeLzw = false;
};

// "HOST:PORT", "[V6]:PORT" or ":PORT"; false when malformed.
bool ParseListen(const std::string& text, ServeOptions& options) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const int number = std::stoi(port);
  if (number > 65535) return false;
  options.host = host.empty() ? std::string("127.0.0.1") : host;
  options.port = number;
  return true;
}

int ParseOptions(const std::vector<std::string>& arguments, ServeOptions& options) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") return ShowHelp("serve");
    if (argument == "--decode-lzw") {
      options.decodeLzw = true;
      continue;
    }
    if (argument != "--root" && argument != "--listen" && argument != "--threads") {
      return UsageError("serve", "unknown argument '" + argument + "'");
    }
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      return UsageError("serve", argument + " needs a value");
    }
    const std::string& value = arguments[++i];
    if (argument == "--root") {
      options.root = value;
    } else if (argument == "--listen") {
      if (!ParseListen(value, options)) {
        return UsageError("serve", "--listen takes HOST:PORT, not '" + value + "'");
      }
    } else {
      if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) < 1 || std::stoi(value) > kMaxThreads) {
        return UsageError("serve", "--threads takes a number from 1 to 256");
      }
      options.threads = std::stoi(value);
    }
  }
  if (options.root.empty()) return UsageError("serve", "--root is required");
  return -1;
}

// One line per request on standard error, written at once so that lines of different workers
// never interleave.
void LogRequest(const httplib::Request& request, const httplib::Response& response,
                std::chrono::steady_clock::time_point start) {
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.1f ms", elapsed.count());
  std::string line = request.remote_addr + " \"" + request.method + " " + request.target + "\" " +
                     std::to_string(response.status) + " " + std::to_string(response.body.size()) +
                     " " + timing + "\n";
  // Control characters of a hostile target would rewrite the terminal or fake lines.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = '?';
  }
  WriteAll(STDERR_FILENO, line);
}

thread_local std::chrono::steady_clock::time_point t_requestStart;

// SIGINT and SIGTERM stop the server from a thread of their own: the listener stops taking
// connections, the workers finish the requests they hold, and the command returns. SIGUSR1
// only ends the waiting thread when the server stopped for another reason.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& server) : m_server(server) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGUSR1);
    // Blocked before any worker exists, so that every thread inherits the mask and only the
    // waiting thread takes them.
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_thread = std::thread([this] { Wait(); });
  }
  ~StopOnSignal() {
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
  }

 private:
  void Wait() {
    int signal = 0;
    while (sigwait(&m_signals, &signal) == 0) {
      if (signal == SIGUSR1) return;
      WriteAll(STDERR_FILENO, "framewright serve: stopping\n");
      m_server.stop();
    }
  }

  httplib::Server& m_server;
  sigset_t m_signals{};
  std::thread m_thread;
};

void Configure(httplib::Server& server, const PageServer& pages, int threads) {
  server.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<size_t>(threads));
  };
  // A slow or silent client gives its worker back after these.
  // A worker serves one connection at a time, for as long as it is kept alive: so a connection
  // gives its worker back after a few requests or a short idle time, and a slow or silent
  // client after the read and write timeouts.
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(10);
  server.set_payload_max_length(64 * 1024);
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    LogRequest(request, response, t_requestStart);
  });
  server.Get(".*", [&pages](const httplib::Request& request, httplib::Response& response) {
    HttpAnswer answer = pages.Answer(request.target);
    response.status = answer.status;
    response.set_content(std::move(answer.body), answer.contentType.c_str());
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("Unexpected failure.\n", "text/plain; charset=utf-8");
      });
}

}  // namespace

int ServeCommand(const std::vector<std::string>& arguments) {
  ServeOptions options;
  if (const int status = ParseOptions(arguments, options); status >= 0) return status;
  // Workers also wait on their clients' sockets, so there are more of them than processors.
  if (options.threads == 0) {
    options.threads =
        static_cast<int>(std::clamp(2 * std::thread::hardware_concurrency(), 8u, 64u));
  }
  RootFolder root;
  std::string problem;
  if (!root.Open(options.root, problem)) {
    PrintError("serve: " + problem);
    return 1;
  }
  // The module reads its settings when it is first used, so these come before it is loaded.
  setenv("FRAMEWRIGHT_MAX_PIXELS", kDefaultMaxPixels, 0);
  if (options.decodeLzw) setenv("FRAMEWRIGHT_DECODE_LZW", "1", 1);

  ObjectFactory pictures;
  std::string detail;
  if (const HRESULT hr = CreateFactory(kDefaultProgId, pictures, detail); FAILED(hr)) {
    return CreationFailed(kDefaultProgId, hr, detail);
  }
  ObjectFactory information;
  const bool haveInformation = SUCCEEDED(CreateFactory(kInfoProgId, information, detail));
  const PageServer pages(pictures, haveInformation ? &information : nullptr, root, ServeLimits{});

  httplib::Server server;
  Configure(server, pages, options.threads);
  // The library listens with a backlog of 5, which drops the connections of any burst larger
  // than that until the client retries a second later; listening again raises it.
  // Without TCP_NODELAY a response that leaves in two writes (headers, then the picture) waits
  // for the client's delayed acknowledgement of the first, about 40 ms, on every request of a
  // keep-alive connection. Connections accepted on the listener inherit the option.
  int listener = -1;
  server.set_socket_options([&listener](int socket) {
    httplib::default_socket_options(socket);
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    listener = socket;
  });
  StopOnSignal stopper(server);
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    PrintError("serve: cannot listen on " + options.host + ":" + std::to_string(options.port));
    return 1;
  }
  if (listener >= 0) listen(listener, SOMAXCONN);
  const bool v6 = options.host.find(':') != std::string::npos;
  WriteAll(STDOUT_FILENO, "Serving " + root.path() + " on http://" +
                              (v6 ? "[" + options.host + "]" : options.host) + ":" +
                              std::to_string(port) + "/\n");
  if (!server.listen_after_bind()) {
    PrintError("serve: the server stopped unexpectedly");
    return 1;
  }
  return 0;
}

}  // namespace fw::command
