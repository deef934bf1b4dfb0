#include "connection_guard.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace fw::command {

struct ConnectionGuard::Connection {
  int fd = -1;
  std::string address;
  std::optional<Clock::time_point> readDeadline;  // for the request being read
  // For the answer: it holds until the client has taken the last byte, which may be long after
  // the library has handed the answer to the kernel.
  std::optional<Clock::time_point> sendDeadline;
  bool answering = false;  // the library is still writing the answer
  bool cut = false;
};

namespace {

// How often the watchdog looks: a connection is cut at most this long after its deadline.
constexpr std::chrono::milliseconds kWatchInterval{200};

// Bytes of the answer the client has not acknowledged yet: still in the kernel's queue.
int Unsent(int fd) {
  int bytes = 0;
  return ioctl(fd, TIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

// Ends the connection for the network thread to find ended. Shut down, not closed: the socket
// stays the network thread's, which closes it. Lingering off makes that close reset the
// connection and drop what the kernel still holds for the client, so that a client that stopped
// reading keeps no memory of the server's either.
void Abort(int fd) {
  const linger off{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  shutdown(fd, SHUT_RDWR);
}

// The address's bytes, which tell clients apart: an IPv4 client that reaches an IPv6 socket is
// the same client as over IPv4.
std::string AddressKey(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    const char* bytes = reinterpret_cast<const char*>(&v6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::string(bytes + 12, 4);
    return std::string(bytes, sizeof v6->sin6_addr);
  }
  return {};
}

}  // namespace

ConnectionGuard::ConnectionGuard(Limits limits, CutObserver cut)
    : m_limits(limits), m_cut(std::move(cut)) {}

ConnectionGuard::~ConnectionGuard() {
  StopWatching();
  for (Connection* connection : m_connections) delete connection;
}

bool ConnectionGuard::Admit(const sockaddr* address, socklen_t length) {
  if (m_limits.perAddress == 0) return true;
  const std::string key = AddressKey(address, length);
  std::lock_guard lock(m_mutex);
  const auto found = m_perAddress.find(key);
  if (found == m_perAddress.end() || found->second < m_limits.perAddress) return true;
  if (m_cut) m_cut(ConnectionCut::PerAddressLimit);
  return false;
}

ConnectionGuard::Connection* ConnectionGuard::Opened(int fd, const sockaddr* address,
                                                     socklen_t length) {
  auto* connection = new Connection;
  connection->fd = fd;
  connection->address = AddressKey(address, length);
  connection->readDeadline = Clock::now() + m_limits.header;
  std::lock_guard lock(m_mutex);
  m_connections.insert(connection);
  ++m_perAddress[connection->address];
  return connection;
}

void ConnectionGuard::Closed(Connection* connection) {
  if (connection == nullptr) return;
  {
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
    const auto found = m_perAddress.find(connection->address);
    if (found != m_perAddress.end() && --found->second == 0) m_perAddress.erase(found);
  }
  delete connection;
}

void ConnectionGuard::RequestLineRead(Connection* connection) {
  if (connection == nullptr) return;
  const Clock::time_point due = Clock::now() + m_limits.header;
  std::lock_guard lock(m_mutex);
  // A new connection's deadline runs from its first byte already.
  connection->readDeadline =
      connection->readDeadline ? std::min(*connection->readDeadline, due) : due;
}

void ConnectionGuard::RequestRead(Connection* connection) {
  if (connection == nullptr) return;
  std::lock_guard lock(m_mutex);
  connection->readDeadline.reset();
}

void ConnectionGuard::AnswerStarted(Connection* connection) {
  if (connection == nullptr) return;
  const Clock::time_point due = Clock::now() + m_limits.send;
  std::lock_guard lock(m_mutex);
  connection->readDeadline.reset();
  connection->sendDeadline = due;
  connection->answering = true;
}

void ConnectionGuard::AnswerSent(Connection* connection) {
  if (connection == nullptr) return;
  // Trickling the next request line would otherwise hold the connection without end: it is due
  // within the idle time and the header deadline together.
  const Clock::time_point due = Clock::now() + m_limits.idle + m_limits.header;
  std::lock_guard lock(m_mutex);
  connection->readDeadline = due;
  connection->answering = false;
}

size_t ConnectionGuard::open() const {
  std::lock_guard lock(m_mutex);
  return m_connections.size();
}

void ConnectionGuard::StartWatching() {
  std::lock_guard lock(m_mutex);
  if (m_watching) return;
  m_watching = true;
  m_watchdog = std::thread([this] { Watch(); });
}

void ConnectionGuard::StopWatching() {
  {
    std::lock_guard lock(m_mutex);
    m_watching = false;
  }
  m_wake.notify_all();
  if (m_watchdog.joinable()) m_watchdog.join();
}

void ConnectionGuard::Watch() {
  std::unique_lock lock(m_mutex);
  while (m_watching) {
    m_wake.wait_for(lock, kWatchInterval);
    const Clock::time_point now = Clock::now();
    // The lock keeps Closed, and so the network thread's close, from happening meanwhile: no
    // socket number here can belong to another file by now.
    for (Connection* connection : m_connections) {
      if (connection->cut) continue;
      std::optional<ConnectionCut> reason;
      if (connection->readDeadline && now >= *connection->readDeadline) {
        reason = ConnectionCut::HeaderDeadline;
      } else if (connection->sendDeadline && now >= *connection->sendDeadline) {
        if (connection->answering || Unsent(connection->fd) > 0) {
          reason = ConnectionCut::SendDeadline;
        } else {
          connection->sendDeadline.reset();  // taken whole in time
        }
      }
      if (!reason) continue;
      Abort(connection->fd);
      connection->cut = true;
      if (m_cut) m_cut(*reason);
    }
  }
}

}  // namespace fw::command
