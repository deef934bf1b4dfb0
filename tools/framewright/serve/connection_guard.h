#pragma once

// What keeps clients from holding the server's connections: a deadline for reading each request
// and one for sending each answer, which bytes trickled in or out do not extend, and a limit on
// the connections open from one client address. The network thread reports each connection's
// steps; a watchdog thread shuts down the socket of a connection past its deadline, and the
// network thread then finds it closed and lets it go as it would any other.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fw::command {

// Why the server let a connection go before its client did.
enum class ConnectionCut {
  HeaderDeadline,   // its request was not read whole in time
  SendDeadline,     // its answer was not taken whole in time
  PerAddressLimit,  // refused at once: its address had as many open as it may
};

class ConnectionGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    // From a connection's first byte (or the end of its last answer) to the end of a request.
    std::chrono::milliseconds header{10000};
    // From the start of an answer until the client has taken its last byte.
    std::chrono::milliseconds send{60000};
    // How long a kept-alive connection may stay silent before its next request; the library
    // closes it after that, and the next request's deadline starts no later.
    std::chrono::milliseconds idle{15000};
    unsigned perAddress = 0;  // connections open from one address; 0: no limit
  };
  using CutObserver = std::function<void(ConnectionCut)>;

  // `cut` is told of every connection cut or refused, on the thread that does it.
  ConnectionGuard(Limits limits, CutObserver cut);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // The connection's place in the guard, held by the network thread between Opened and Closed.
  struct Connection;

  // Whether a connection from this address may be taken.
  bool Admit(const sockaddr* address, socklen_t length);
  // A connection was taken; its first request is due from now. The socket must stay open until
  // Closed is called.
  Connection* Opened(int fd, const sockaddr* address, socklen_t length);
  void Closed(Connection* connection);

  // The steps of each request. The request line has come: the rest of the request is due
  // within the deadline (a kept-alive connection has been idle until now).
  void RequestLineRead(Connection* connection);
  // The whole request has come: no deadline while it is being worked on.
  void RequestRead(Connection* connection);
  // The answer starts to go out, and the client must have taken it within the send deadline.
  void AnswerStarted(Connection* connection);
  // The answer has been written (the kernel may still hold some of it); the next request may
  // follow.
  void AnswerSent(Connection* connection);

  size_t open() const;

  // Starts and stops the watchdog thread; connections past a deadline are cut only meanwhile.
  void StartWatching();
  void StopWatching();

 private:
  void Watch();

  const Limits m_limits;
  const CutObserver m_cut;
  mutable std::mutex m_mutex;
  std::unordered_set<Connection*> m_connections;
  std::unordered_map<std::string, unsigned> m_perAddress;  // by the address's bytes
  bool m_watching = false;
  std::condition_variable m_wake;
  std::thread m_watchdog;
};

}  // namespace fw::command
