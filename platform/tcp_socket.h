// TCP sockets for the news server: listening on HOST:PORT or on the sockets a
// service manager passed, accepting a connection with its peer's address, and
// reading and writing with a time limit. The client side is for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// A socket descriptor, closed when the object goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// A listening socket, or why there is none.
struct Listening {
  Socket socket;
  std::string error;      // empty when listening
  bool loopback = false;  // bound to a loopback address only
  std::string address;    // "127.0.0.1:1119", "[::1]:1119": the port the kernel gave included
};

// Listens on `host` (a numeric address or a name of the hosts file) and
// `port` (0: one the kernel picks).
Listening listenTcp(const std::string& host, uint16_t port);

// The listening sockets a service manager passed to this process
// (LISTEN_PID and LISTEN_FDS, the descriptors from 3 on); empty when none.
// The two variables are removed from the environment.
std::vector<Listening> passedSockets();

// An accepted connection and its peer, "127.0.0.1:50312" or "[::1]:50312".
struct Accepted {
  Socket socket;
  std::string peer;
};
// Accepts one waiting connection; a socket that is not open when none was
// waiting or the client went away meanwhile. The connection sends small
// responses at once (no Nagle delay) and a write to a client that reads
// nothing gives up after `sendLimitMs`.
Accepted acceptConnection(const Socket& listener, int sendLimitMs);

// The address part of a peer text: "127.0.0.1" of "127.0.0.1:50312".
std::string peerHost(std::string_view peer);

// What waitReadable saw first.
enum class Readiness { kReadable, kSignal, kTimedOut };

// Waits until one of `fds` is readable (kReadable, its index in `which`), or
// `signalFd` is (kSignal; -1 for none), at most `timeoutMs` (-1: no limit).
Readiness waitReadable(const std::vector<int>& fds, int signalFd, int timeoutMs, size_t* which = nullptr);

// Reads what is there, at most `size` bytes: the count, 0 at the end of the
// stream, -1 on an error (a reset connection).
long readSocket(int fd, char* buffer, size_t size);
// Writes all of `bytes`; false when the peer is gone or stopped reading.
bool writeSocket(int fd, std::string_view bytes);

// The client side: a connection to host:port, not open when refused.
Socket connectTcp(const std::string& host, uint16_t port);

}  // namespace mv
