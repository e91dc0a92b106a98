/*
 * Opens, accepts, reads and writes stream sockets for both ends of a connection. A listener comes
 * from listenTcp, which resolves and binds an address, or from passedSockets, which adopts
 * descriptors the process was started with; both go through describeListening, so their results
 * have the same form. Listeners are made non-blocking, while accepted connections block, with a
 * limit on sending. Socket owns its descriptor and closes it; waitReadable, readSocket and
 * writeSocket only borrow plain descriptors.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mv {
namespace {

constexpr int kFirstPassedFd = 3;
constexpr int kBacklog = 128;

bool loopbackAddress(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    // ::ffff:127.x.y.z, an IPv4 loopback address in IPv6 form.
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::string addressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  // The brackets keep the port apart from the address's own colons, as in [::1]:8080.
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::string errorText(int error) { return std::strerror(error); }

Listening failure(std::string why) {
  Listening result;
  result.error = std::move(why);
  return result;
}

// The listening state of a bound and listening descriptor.
Listening describeListening(int fd) {
  Listening result;
  result.socket = Socket(fd);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    result.error = errorText(errno);
    return result;
  }
  result.loopback = loopbackAddress(address);
  result.address = addressText(address);
  // A passed descriptor may lack both flags. Non-blocking keeps accept from hanging when the
  // connection that woke the poll is already gone.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return result;
}

// Listens on one address that the resolver gave; an error text when that fails.
Listening listenOn(const addrinfo& info) {
  int fd = socket(info.ai_family, info.ai_socktype | SOCK_CLOEXEC, info.ai_protocol);
  if (fd < 0) return failure(errorText(errno));
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The IPv6 socket then takes no IPv4 connections, which leaves the same port free for an IPv4
  // listener.
  if (info.ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(fd, info.ai_addr, info.ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
    // The error text is made before the close, which may change errno.
    Listening failed = failure(errorText(errno));
    ::close(fd);
    return failed;
  }
  return describeListening(fd);
}

}  // namespace

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // Frees the descriptor held so far; the other socket is then set to -1, so that two objects
    // never close the same one.
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Listening listenTcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0)
    return failure(gai_strerror(failed));
  Listening result = listenOn(*found);
  freeaddrinfo(found);
  return result;
}

std::vector<Listening> passedSockets() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* count = std::getenv("LISTEN_FDS");
  std::vector<Listening> sockets;
  // LISTEN_PID must name this very process, so variables meant for another process and merely
  // inherited are ignored. With LISTEN_FDS=2 the descriptors are 3 and 4.
  if (pid != nullptr && count != nullptr && std::atol(pid) == getpid()) {
    for (int fd = kFirstPassedFd; fd < kFirstPassedFd + std::atoi(count); ++fd)
      sockets.push_back(describeListening(fd));
  }
  // Removed even when they did not match, so that programs started later do not take them as their
  // own.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  return sockets;
}

Accepted acceptConnection(const Socket& listener, int sendLimitMs) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int fd = accept4(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd < 0) return {};
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // 2500 ms become 2 s and 500000 microseconds; 0 means no limit, since a zero timeout lets send
  // wait forever.
  timeval limit{sendLimitMs / 1000, (sendLimitMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return {Socket(fd), addressText(address)};
}

std::string peerHost(std::string_view peer) {
  size_t colon = peer.rfind(':');
  // "[::1]:8080" is cut at its last colon to "[::1]", then loses its brackets; without a colon the
  // whole text stays.
  std::string_view host = peer.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

Readiness waitReadable(const std::vector<int>& fds, int signalFd, int timeoutMs, size_t* which) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  if (signalFd >= 0) polled.push_back({signalFd, POLLIN, 0});
  for (;;) {
    int ready = poll(polled.data(), polled.size(), timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Readiness::kTimedOut;
    // Signals come first, so busy sockets cannot hide them. Any revents bit counts, so errors and
    // hang-ups wake the caller too.
    if (signalFd >= 0 && polled.back().revents != 0) return Readiness::kSignal;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (polled[i].revents == 0) continue;
      if (which != nullptr) *which = i;
      return Readiness::kReadable;
    }
  }
}

long readSocket(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t got = recv(fd, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool writeSocket(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE. send may take only part of the bytes, and the loop goes on with the rest; a send
    // that times out gives false.
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

Socket connectTcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return {};
  Socket socket(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
  if (socket.open() && connect(socket.fd(), found->ai_addr, found->ai_addrlen) != 0) socket.close();
  freeaddrinfo(found);
  if (socket.open()) {
    int on = 1;
    setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return socket;
}

}  // namespace mv
