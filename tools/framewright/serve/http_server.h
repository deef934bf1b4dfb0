#pragma once

// The HTTP side of `framewright serve`, on GNU libmicrohttpd: one network thread polls every
// connection (epoll), so an open or idle keep-alive connection costs a socket and a little
// memory, never a thread. A request is decided on that thread: cheap answers (health, metrics,
// refusals, "not modified") go out at once; picture work is handed to the picture slots while
// the connection is suspended, and the connection resumes when its answer is ready. A connection
// guard holds each request and answer to its deadline and each client address to its share of
// the connections.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection_guard.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace fw::command {

class WorkSlots;

struct HttpRequest {
  std::string method;  // GET or HEAD: others are answered 405 before a handler sees them
  std::string target;  // the request target exactly as sent
  std::string remote;  // the client's address, for the log
  std::optional<std::string> ifNoneMatch;
  std::optional<std::string> ifModifiedSince;
  std::optional<std::string> accept;  // every Accept line of the request, joined by ", "
  std::chrono::steady_clock::time_point arrived;
};

struct HttpResponse {
  int status = 500;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a handler makes of a request on the network thread: an answer, or work that makes one.
struct HttpDecision {
  HttpResponse response;
  std::function<HttpResponse()> work;  // set: run in a picture slot; must not block forever
};

// Counted by the server for each request it answers; may be called from any thread.
class HttpObserver {
 public:
  virtual ~HttpObserver() = default;
  virtual void Connections(int delta) = 0;
  virtual void Cut(ConnectionCut reason) = 0;
  virtual void Queued(int delta) = 0;
  // A request waited this long in the queue before a slot took it.
  virtual void Waited(double seconds) = 0;
  virtual void InFlight(int delta) = 0;
  virtual void Refused() = 0;
  virtual void Done(const HttpRequest& request, const HttpResponse& response, double seconds) = 0;
};

struct HttpListen {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
};

class HttpServer {
 public:
  using Handler = std::function<HttpDecision(const HttpRequest&)>;

  struct Settings {
    unsigned maxConnections = 4096;
    // Deadlines, the per-address limit and the idle time: a connection without a request in
    // flight is closed after `guard.idle`.
    ConnectionGuard::Limits guard;
    std::string name;  // sent as X-Served-By on every answer when set
  };

  // `slots` may be null when no request of this server needs one (the admin listener).
  HttpServer(Handler handler, WorkSlots* slots, HttpObserver& observer, Settings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts the network thread. False with `problem` set when it cannot.
  bool Start(const HttpListen& listen, std::string& problem);
  int port() const { return m_port; }

  // Closes the listening socket: no new connections, the open ones go on.
  void StopAccepting();
  // Requests that arrived and are not answered completely yet.
  int pending() const { return m_pending.load(); }
  // Closes every connection and ends the network thread.
  void Stop();

 private:
  struct Exchange;
  friend struct HttpCallbacks;  // libmicrohttpd's C callbacks

  // Decides the answer, or hands the work to a slot whose worker answers later: true when the
  // exchange holds its answer now and is still the network thread's.
  bool Begin(MHD_Connection* connection, Exchange& exchange);

  Handler m_handler;
  WorkSlots* m_slots;
  HttpObserver& m_observer;
  Settings m_settings;
  ConnectionGuard m_guard;
  MHD_Daemon* m_daemon = nullptr;
  int m_port = 0;
  std::atomic<int> m_pending{0};
  std::atomic<bool> m_closing{false};  // answers say "Connection: close" while stopping
  int m_quiescedListener = -1;         // the listening socket once StopAccepting has run
};

// "HOST:PORT", "[V6]:PORT" or ":PORT"; false when malformed.
bool ParseListen(const std::string& text, HttpListen& listen);

// "http://HOST:PORT/" for the log and the first line the server prints.
std::string ListenUrl(const std::string& host, int port);

}  // namespace fw::command
