#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "output.h"
#include "work_slots.h"

namespace fw::command {

// One request from the moment its target arrives until its answer has gone out. The network
// thread owns it, except while the request waits for or runs in a picture slot: then the
// connection is suspended and only the slot's worker touches it, up to the resume.
struct HttpServer::Exchange {
  explicit Exchange(const char* uri) : target(uri) {}
  std::string target;
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
  bool announced = false;
  bool begun = false;
  bool ready = false;
  HttpRequest request;
  HttpResponse response;
};

namespace {

std::optional<std::string> Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A header that may come on several lines, each a part of one comma list: the lines joined as
// the list they make.
std::optional<std::string> ListHeader(MHD_Connection* connection, const char* name) {
  struct Collected {
    const char* name;
    std::optional<std::string> list;
  } collected{name, std::nullopt};
  const auto collect = [](void* cls, MHD_ValueKind, const char* key,
                          const char* value) -> MHD_Result {
    auto* into = static_cast<Collected*>(cls);
    if (key == nullptr || value == nullptr || strcasecmp(key, into->name) != 0) return MHD_YES;
    try {
      if (into->list) {
        into->list->append(", ").append(value);
      } else {
        into->list = value;
      }
    } catch (...) {
      return MHD_NO;  // out of memory: the lines so far stand
    }
    return MHD_YES;
  };
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &collected);
  return collected.list;
}

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

// The guard's record of a connection, kept as the library's socket context.
ConnectionGuard::Connection* Guarded(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info == nullptr ? nullptr
                         : static_cast<ConnectionGuard::Connection*>(info->socket_context);
}

socklen_t AddressLength(const sockaddr* address) {
  if (address == nullptr) return 0;
  return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Retry-After in whole seconds, from the wait the request would have had: 1 to 3600.
std::string RetryAfter(double expectedWaitSeconds) {
  double seconds = std::ceil(expectedWaitSeconds);
  if (!(seconds >= 1)) seconds = 1;
  return std::to_string(static_cast<int>(std::min(seconds, 3600.0)));
}

HttpResponse PlainResponse(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(text) + "\n";
  return response;
}

// Now in UTC to the millisecond, as ISO 8601 writes it: "2026-12-14T01:30:12.345Z".
std::string UtcNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1000000);
  return text;
}

// The media type of an answer without its parameters ("image/webp", "text/plain"); "-" for none.
std::string MediaTypeOf(const HttpResponse& response) {
  const std::string type = response.contentType.substr(0, response.contentType.find(';'));
  return type.empty() ? "-" : type;
}

// One line per request on standard error, written at once so that lines never interleave: the
// time, the client, the request line, the status, the type of the answer (the picture's format),
// its bytes and how long it took.
void Log(const HttpRequest& request, const HttpResponse& response, double seconds) {
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.1f ms", seconds * 1000.0);
  std::string line = UtcNow() + " " + request.remote + " \"" + request.method + " " +
                     request.target + "\" " + std::to_string(response.status) + " " +
                     MediaTypeOf(response) + " " + std::to_string(response.body.size()) + " " +
                     timing + "\n";
  // Control characters of a hostile target would rewrite the terminal or fake lines.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = '?';
  }
  WriteAll(STDERR_FILENO, line);
}

}  // namespace

// The C callbacks: no exception may leave them into the library's frames.
struct HttpCallbacks {
  static MHD_Result OnAccept(void* self, const sockaddr* address, socklen_t length) {
    auto* server = static_cast<HttpServer*>(self);
    try {
      return server->m_guard.Admit(address, length) ? MHD_YES : MHD_NO;
    } catch (...) {
      return MHD_NO;
    }
  }

  static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      if (*socketContext == nullptr) return;
      server->m_guard.Closed(static_cast<ConnectionGuard::Connection*>(*socketContext));
      *socketContext = nullptr;
      server->m_observer.Connections(-1);
      return;
    }
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* client =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (fd == nullptr) return;
    const sockaddr* address = client == nullptr ? nullptr : client->client_addr;
    try {
      *socketContext = server->m_guard.Opened(fd->connect_fd, address, AddressLength(address));
      server->m_observer.Connections(1);
    } catch (...) {
      *socketContext = nullptr;  // unguarded, as a connection with nothing to check
    }
  }

  static void* OnUri(void* self, const char* uri, MHD_Connection* connection) {
    auto* server = static_cast<HttpServer*>(self);
    try {
      auto* exchange = new HttpServer::Exchange(uri);
      ++server->m_pending;
      server->m_guard.RequestLineRead(Guarded(connection));
      return exchange;
    } catch (...) {
      return nullptr;
    }
  }

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char*,
                              const char* method, const char*, const char*, size_t* uploadSize,
                              void** context) {
    auto* server = static_cast<HttpServer*>(self);
    auto* exchange = static_cast<HttpServer::Exchange*>(*context);
    if (exchange == nullptr) return MHD_NO;
    // A body is never used: it is read and dropped.
    if (*uploadSize != 0) {
      *uploadSize = 0;
      return MHD_YES;
    }
    // The first call only announces the headers; answering then would make the library close
    // the connection afterwards, as it cannot know that no body follows.
    if (!exchange->announced) {
      exchange->announced = true;
      return MHD_YES;
    }
    try {
      if (!exchange->begun) {
        exchange->begun = true;
        exchange->request.method = method;
        exchange->request.target = exchange->target;
        exchange->request.remote = ClientAddress(connection);
        exchange->request.ifNoneMatch = Header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
        exchange->request.ifModifiedSince = Header(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE);
        exchange->request.accept = ListHeader(connection, MHD_HTTP_HEADER_ACCEPT);
        exchange->request.arrived = exchange->arrived;
        server->m_guard.RequestRead(Guarded(connection));
        // Work handed to a slot makes the exchange the worker's until it resumes the
        // connection: from here on only Begin's answer may be looked at, not the exchange.
        if (!server->Begin(connection, *exchange)) return MHD_YES;
      }
      return exchange->ready ? Queue(*server, connection, *exchange) : MHD_YES;
    } catch (...) {
      return MHD_NO;
    }
  }

  static MHD_Result Queue(HttpServer& server, MHD_Connection* connection,
                          HttpServer::Exchange& exchange) {
    HttpResponse& answer = exchange.response;
    // The body stays in the exchange until the request is complete, so it is not copied.
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(),
                                                             MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (!server.m_settings.name.empty()) {
      MHD_add_response_header(response, "X-Served-By", server.m_settings.name.c_str());
    }
    if (server.m_closing.load()) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    server.m_guard.AnswerStarted(Guarded(connection));
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - exchange.arrived).count();
    server.m_observer.Done(exchange.request, answer, seconds);
    Log(exchange.request, answer, seconds);
    return queued;
  }

  static void OnCompleted(void* self, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode) {
    auto* server = static_cast<HttpServer*>(self);
    server->m_guard.AnswerSent(Guarded(connection));
    auto* exchange = static_cast<HttpServer::Exchange*>(*context);
    if (exchange == nullptr) return;
    *context = nullptr;
    delete exchange;
    --server->m_pending;
  }
};

bool HttpServer::Begin(MHD_Connection* connection, Exchange& exchange) {
  const std::string& method = exchange.request.method;
  if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
    exchange.response = PlainResponse(405, "Only GET and HEAD are served.");
    exchange.response.headers.emplace_back("Allow", "GET, HEAD");
    exchange.ready = true;
    return true;
  }
  HttpDecision decision = m_handler(exchange.request);
  if (!decision.work) {
    exchange.response = std::move(decision.response);
    exchange.ready = true;
    return true;
  }
  if (m_slots == nullptr) {
    exchange.response = PlainResponse(500, "Unexpected request.");
    exchange.ready = true;
    return true;
  }
  // Suspended before the work is handed over: the worker may finish and resume it at once.
  MHD_suspend_connection(connection);
  m_observer.Queued(1);
  const auto submitted = std::chrono::steady_clock::now();
  auto job = [this, &exchange, submitted, work = std::move(decision.work)] {
    m_observer.Queued(-1);
    m_observer.Waited(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - submitted).count());
    m_observer.InFlight(1);
    try {
      exchange.response = work();
    } catch (...) {
      exchange.response = PlainResponse(500, "Unexpected failure.");
    }
    m_observer.InFlight(-1);
    exchange.ready = true;
  };
  // The last touch of the exchange by the worker: the resume hands it back.
  auto then = [connection] { MHD_resume_connection(connection); };
  const WorkSlots::Admission admission = m_slots->TrySubmit(std::move(job), std::move(then));
  if (!admission.admitted) {
    m_observer.Queued(-1);
    m_observer.Refused();
    exchange.response = PlainResponse(503, "The server is busy; try again shortly.");
    exchange.response.headers.emplace_back("Retry-After",
                                           RetryAfter(admission.expectedWaitSeconds));
    exchange.ready = true;
    MHD_resume_connection(connection);
    return true;
  }
  return false;
}

HttpServer::HttpServer(Handler handler, WorkSlots* slots, HttpObserver& observer, Settings settings)
    : m_handler(std::move(handler)),
      m_slots(slots),
      m_observer(observer),
      m_settings(std::move(settings)),
      m_guard(m_settings.guard, [&observer](ConnectionCut reason) { observer.Cut(reason); }) {}

HttpServer::~HttpServer() {
  Stop();
}

namespace {

// A socket bound to `address` and listening, made here rather than by the library so that a
// failure has its reason (the address in use, a port that needs privileges). 0, or the errno.
int ListeningSocket(const addrinfo& address, int& fd) {
  fd = socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, address.ai_addr, address.ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    fd = -1;
    return error;
  }
  return 0;
}

// The port a listening socket was given (the one asked for, or the system's pick for port 0).
int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

bool HttpServer::Start(const HttpListen& listen, std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(listen.port);
  if (const int error = getaddrinfo(listen.host.c_str(), port.c_str(), &hints, &found);
      error != 0) {
    problem = "cannot listen on " + listen.host + ":" + port + ": " + gai_strerror(error);
    return false;
  }
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  int listener = -1;
  const int error = ListeningSocket(*found, listener);
  freeaddrinfo(found);
  if (error != 0) {
    problem = "cannot listen on " + listen.host + ":" + port + ": " + std::strerror(error);
    return false;
  }
  // The library counts its idle timeout in whole seconds.
  const auto idleSeconds = static_cast<unsigned>(
      std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(m_settings.guard.idle).count()));
  m_daemon = MHD_start_daemon(
      flags, 0, &HttpCallbacks::OnAccept, this, &HttpCallbacks::OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT, m_settings.maxConnections,
      MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_LISTEN_BACKLOG_SIZE,
      unsigned{SOMAXCONN}, MHD_OPTION_URI_LOG_CALLBACK, &HttpCallbacks::OnUri, this,
      MHD_OPTION_NOTIFY_COMPLETED, &HttpCallbacks::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
      &HttpCallbacks::OnConnection, this, MHD_OPTION_END);
  if (m_daemon == nullptr) {
    close(listener);
    problem = "cannot listen on " + listen.host + ":" + port + ": the HTTP library did not start";
    return false;
  }
  m_port = BoundPort(listener);
  m_guard.StartWatching();
  return true;
}

void HttpServer::StopAccepting() {
  m_closing = true;
  if (m_daemon == nullptr || m_quiescedListener != MHD_INVALID_SOCKET) return;
  // The network thread may still be taking the quiesced socket out of its epoll set: closing it
  // now would let a file or connection opened meanwhile reuse its number under that thread. Shut
  // down, it refuses new connections at once; it is closed once the daemon has stopped.
  m_quiescedListener = MHD_quiesce_daemon(m_daemon);
  if (m_quiescedListener != MHD_INVALID_SOCKET) shutdown(m_quiescedListener, SHUT_RDWR);
}

void HttpServer::Stop() {
  if (m_daemon == nullptr) return;
  // The watchdog goes first: the sockets it would shut down are about to be closed.
  m_guard.StopWatching();
  MHD_stop_daemon(m_daemon);
  m_daemon = nullptr;
  if (m_quiescedListener != MHD_INVALID_SOCKET) close(m_quiescedListener);
  m_quiescedListener = MHD_INVALID_SOCKET;
}

bool ParseListen(const std::string& text, HttpListen& listen) {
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
  listen.host = host.empty() ? std::string("127.0.0.1") : host;
  listen.port = number;
  return true;
}

std::string ListenUrl(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

}  // namespace fw::command
