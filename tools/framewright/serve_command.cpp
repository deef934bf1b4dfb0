// framewright serve: the page host as an HTTP server.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands.h"
#include "http_server.h"
#include "output.h"
#include "page_server.h"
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
  void Queued(int delta) override { m_metrics.Queued(delta); }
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
  void Queued(int) override {}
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
  const PageServer pages(pictures, haveInformation ? &information : nullptr, root, ServeLimits{},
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

  WorkSlots slots(static_cast<size_t>(options.workers), static_cast<size_t>(options.queue));
  HttpServer::Settings settings;
  settings.maxConnections = static_cast<unsigned>(options.maxConnections);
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
        nullptr, uncounted, settings);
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
