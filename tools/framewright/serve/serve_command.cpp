// framewright serve: the page host as an HTTP server.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "http_server.h"
#include "object_creation.h"
#include "output.h"
#include "page_server.h"
#include "serve_command.h"
#include "serve_options.h"
#include "serve_routes.h"
#include "server_metrics.h"
#include "url_signature.h"
#include "usage.h"
#include "work_slots.h"

namespace fw::command {
namespace {

constexpr const char* kInfoProgId = "Tessarine.InfoRetriever";
// Pictures a request may make, unless FRAMEWRIGHT_MAX_PIXELS says otherwise: a 50-megapixel
// picture takes 200 MB at 32 bits, and every worker may hold one or two.
constexpr const char* kDefaultMaxPixels = "50000000";

// The server's counts, fed by both listeners.
class MetricsObserver : public HttpObserver {
 public:
  explicit MetricsObserver(ServerMetrics& metrics) : m_metrics(metrics) {}
  void Connections(int delta) override { m_metrics.ConnectionsOpen(delta); }
  void Cut(ConnectionCut reason) override { m_metrics.Cut(reason); }
  void Queued(int delta) override { m_metrics.Queued(delta); }
  void Waited(double seconds) override { m_metrics.QueueWaited(seconds); }
  void InFlight(int delta) override { m_metrics.InFlight(delta); }
  void Refused() override { m_metrics.Refused(); }
  void Done(const HttpRequest& request, const HttpResponse& response, double seconds) override {
    const bool bodySent = request.method != "HEAD";
    m_metrics.RequestDone(response.status, seconds, bodySent ? response.body.size() : 0);
    if (bodySent && response.status == 200) {
      if (const auto format = FormatOfMediaType(response.contentType)) {
        m_metrics.PictureSent(*format);
      }
    }
  }

 private:
  ServerMetrics& m_metrics;
};

// The admin listener's own requests (health checks, scrapes) are not the traffic the metrics
// describe.
class Uncounted : public HttpObserver {
 public:
  void Connections(int) override {}
  void Cut(ConnectionCut) override {}
  void Queued(int) override {}
  void Waited(double) override {}
  void InFlight(int) override {}
  void Refused() override {}
  void Done(const HttpRequest&, const HttpResponse&, double) override {}
};

std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// /healthz and /metrics: answered on the network thread, they never wait for a picture slot.
class Operations {
 public:
  Operations(const ServerMetrics& metrics, const std::atomic<bool>& stopping)
      : m_metrics(metrics), m_stopping(stopping) {}

  std::optional<HttpResponse> Answer(const HttpRequest& request) const {
    const std::string_view path = PathOf(request.target);
    HttpResponse response;
    response.headers.emplace_back("Cache-Control", "no-store");
    if (path == "/healthz") {
      response.status = m_stopping.load() ? 503 : 200;
      response.body = m_stopping.load() ? "stopping\n" : "ok\n";
      return response;
    }
    if (path == "/metrics") {
      response.status = 200;
      response.contentType = kMetricsContentType;
      response.body = m_metrics.Render();
      return response;
    }
    return std::nullopt;
  }

 private:
  const ServerMetrics& m_metrics;
  const std::atomic<bool>& m_stopping;
};

// Connections of the admin listener: health checks and scrapes, a few at a time.
constexpr unsigned kAdminConnections = 64;

// Raises the soft limit on open files to what the connections need, beside the listening
// sockets and the files the workers open. False with `problem` set when the hard limit is lower.
bool EnsureOpenFiles(const ServeOptions& options, std::string& problem) {
  const rlim_t needed = static_cast<rlim_t>(options.maxConnections) +
                        (options.adminSeparate ? kAdminConnections : 0) + 64 +
                        8 * static_cast<rlim_t>(options.workers);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // nothing known: the kernel decides
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
    problem = "--max-connections " + std::to_string(options.maxConnections) + " needs " +
              std::to_string(needed) + " open files, but their hard limit is " +
              std::to_string(limit.rlim_max) +
              "; raise it (ulimit -Hn, or LimitNOFILE= in a systemd unit) or lower "
              "--max-connections";
    return false;
  }
  limit.rlim_cur = needed;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    problem = std::string("cannot raise the limit on open files to ") + std::to_string(needed) +
              ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// SIGINT and SIGTERM are taken by the main thread with sigwait: blocked here, before any other
// thread exists, so that every thread inherits the mask.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Stops taking connections, lets the requests in flight finish (each within its time limit) and
// ends the listeners. Answers given meanwhile close their connections.
void StopGracefully(HttpServer& pictures, HttpServer* admin, WorkSlots& slots, int timeLimitMs) {
  pictures.StopAccepting();
  const auto patience =
      std::chrono::milliseconds(timeLimitMs > 0 ? timeLimitMs : 10000) + std::chrono::seconds(1);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (pictures.pending() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  slots.Finish();
  pictures.Stop();
  if (admin != nullptr) admin->Stop();
}

// The admin listener's: its own few connections, with the same deadlines. Its clients are the
// operator's own, so no address is limited.
HttpServer::Settings AdminSettings(HttpServer::Settings settings) {
  settings.maxConnections = kAdminConnections;
  settings.guard.perAddress = 0;
  return settings;
}

}  // namespace

int ServeCommand(const std::vector<std::string>& arguments) {
  ServeOptions options;
  if (const int status = ParseServeOptions(arguments, options); status >= 0) return status;
  RootFolder root;
  std::string problem;
  if (!root.Open(options.root, problem)) {
    PrintError("serve: " + problem);
    return 1;
  }
  // The module reads its settings when it is first used, so these come before it is loaded.
  // The memory budget goes the same way: every object of the process then holds every request
  // to it, and the option (already checked against the setting's range) wins over the variable.
  setenv("FRAMEWRIGHT_MAX_PIXELS", kDefaultMaxPixels, 0);
  if (options.decodeLzw) setenv("FRAMEWRIGHT_DECODE_LZW", "1", 1);
  if (options.maxMemory > 0) {
    setenv("FRAMEWRIGHT_MAX_MEMORY", std::to_string(options.maxMemory).c_str(), 1);
  }

  ObjectFactory pictures;
  std::string detail;
  if (const HRESULT hr = CreateFactory(kDefaultProgId, pictures, detail); FAILED(hr)) {
    return CreationFailed(kDefaultProgId, hr, detail);
  }
  ObjectFactory information;
  const bool haveInformation = SUCCEEDED(CreateFactory(kInfoProgId, information, detail));
  ServeLimits limits;
  limits.folderPages = options.folderPages;
  const PageServer pages(pictures, haveInformation ? &information : nullptr, root, limits,
                         options.autoFormats, options.quality);
  RouteSettings routeSettings;
  routeSettings.maxAgeSeconds = options.maxAgeSeconds;
  routeSettings.timeLimitMs = options.timeLimitMs;
  // The default quality decides the bytes of every answer that does not set its own, so a
  // server started with another one tags its answers differently.
  routeSettings.version =
      std::string(FRAMEWRIGHT_VERSION) + ";quality=" + std::to_string(options.quality);
  if (!options.signingKeyFile.empty() &&
      !ReadSigningKey(options.signingKeyFile, routeSettings.signingKey, problem)) {
    PrintError("serve: " + problem);
    return 1;
  }
  const ServeRoutes routes(pages, root, std::move(routeSettings));

  sigset_t stopSignals = BlockStopSignals();
  ServerMetrics metrics;
  MetricsObserver observer(metrics);
  std::atomic<bool> stopping{false};
  const Operations operations(metrics, stopping);
  const bool operationsHere = !options.adminSeparate;

  if (!EnsureOpenFiles(options, problem)) {
    PrintError("serve: " + problem);
    return 1;
  }
  WorkSlots slots(static_cast<size_t>(options.workers), static_cast<size_t>(options.queue),
                  std::chrono::milliseconds(options.maxWaitMs));
  HttpServer::Settings settings;
  settings.maxConnections = static_cast<unsigned>(options.maxConnections);
  settings.guard.header = std::chrono::milliseconds(options.headerTimeoutMs);
  settings.guard.send = std::chrono::milliseconds(options.sendTimeoutMs);
  settings.guard.perAddress = static_cast<unsigned>(options.maxConnectionsPerAddress);
  settings.name = options.name;
  HttpServer server(
      [&](const HttpRequest& request) {
        HttpDecision decision;
        if (operationsHere) {
          if (auto answer = operations.Answer(request)) {
            decision.response = std::move(*answer);
            return decision;
          }
        }
        return routes.Decide(request);
      },
      &slots, observer, settings);
  if (!server.Start(options.listen, problem)) {
    PrintError("serve: " + problem);
    return 1;
  }
  Uncounted uncounted;
  std::unique_ptr<HttpServer> admin;
  if (options.adminSeparate) {
    admin = std::make_unique<HttpServer>(
        [&](const HttpRequest& request) {
          HttpDecision decision;
          if (auto answer = operations.Answer(request)) {
            decision.response = std::move(*answer);
          } else {
            decision.response.status = 404;
            decision.response.body = "Not found.\n";
          }
          return decision;
        },
        nullptr, uncounted, AdminSettings(settings));
    if (!admin->Start(options.admin, problem)) {
      PrintError("serve: " + problem);
      return 1;
    }
  }
  WriteAll(STDOUT_FILENO, "Serving " + root.path() + " on " +
                              ListenUrl(options.listen.host, server.port()) + "\n");
  if (admin) {
    WriteAll(STDOUT_FILENO,
             "Health and metrics on " + ListenUrl(options.admin.host, admin->port()) + "\n");
  }

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  WriteAll(STDERR_FILENO, "framewright serve: stopping\n");
  stopping = true;
  StopGracefully(server, admin.get(), slots, options.timeLimitMs);
  return 0;
}

}  // namespace fw::command
