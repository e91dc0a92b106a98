#include "tests/support/nntp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace mvtest {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A socket connected to 127.0.0.1:port, or -1.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 makes the kernel choose a free port; getsockname then stores it in a.
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    throw std::runtime_error(std::string("no free loopback port: ") + std::strerror(errno));
  close(fd);
  return ntohs(a.sin_port);
}

bool waitForListener(int port, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    int fd = connectTo(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

NntpClient::NntpClient(int port) : fd_(connectTo(port)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  greeting_ = statusLine();
  if (greeting_.empty()) throw std::runtime_error("no greeting on port " + std::to_string(port));
}

NntpClient::~NntpClient() {
  if (fd_ >= 0) close(fd_);
}

void NntpClient::send(const std::string& bytes) {
  response_.clear();
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, thrown below, where SIGPIPE
    // would end the whole test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

std::string NntpClient::command(const std::string& line) {
  send(line + "\r\n");
  return statusLine();
}

bool NntpClient::fill() {
  // Read bytes are dropped once nothing unread is left or they pass 1 MiB, so that the rest is not
  // moved on every call.
  if (start_ == buffer_.size() || start_ > (1u << 20)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    received_ += static_cast<uint64_t>(n);
    return true;
  }
}

std::string NntpClient::rawLine() {
  for (size_t scanned = 0;;) {
    size_t end = buffer_.find('\n', start_ + scanned);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(start_, end + 1 - start_);
      start_ = end + 1;
      response_ += line;
      return line;
    }
    // Counted from start_, so it still holds when fill() drops the read bytes; the next search
    // covers only what is new.
    scanned = buffer_.size() - start_;
    if (!fill()) return "";
  }
}

std::string NntpClient::statusLine() {
  std::string line = rawLine();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string NntpClient::block() {
  std::string lines;
  for (std::string line = rawLine(); !line.empty(); line = rawLine()) {
    if (line == ".\r\n") return lines;
    // The second argument is the position to copy from: "..x" goes in as ".x".
    lines.append(line, line.starts_with("..") ? 1 : 0);
  }
  throw std::runtime_error("the connection ended inside a multi-line response");
}

bool NntpClient::closedByServer() {
  if (start_ < buffer_.size()) return false;
  // Waits up to two seconds; bytes that arrive instead of the end are kept in buffer_ and make the
  // answer false.
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 2000) == 1 && !fill();
}

}  // namespace mvtest
