/*
 * Received bytes gather in input_, and inputStart_ marks how far readLine has taken them. When no
 * line end is buffered, readLine takes what there is and calls fill, which waits for data, a
 * signal or the idle limit and lets receive append more. Responses collect in pending_ until flush
 * writes them out.
 */
#include "mvbase/news/connection.h"

#include <chrono>

#include "platform/tcp_socket.h"

namespace mv {
namespace {

constexpr size_t kReadSize = 16384;

}  // namespace

Connection::Connection(int fd, SignalEvents& signals, unsigned idleSeconds)
    : fd_(fd), signals_(signals), idleMs_(static_cast<int>(idleSeconds) * 1000) {}

bool Connection::fill(bool interruptible, Event& event) {
  for (;;) {
    if (interruptible && terminating_) {
      event = Event::kTerminate;
      return false;
    }
    // Bytes already held by the TLS session would not make the socket readable, so waiting on it
    // could end as idle with data at hand.
    Readiness ready = tls_ != nullptr && tls_->pending() ? Readiness::kReadable
                                                         : waitReadable({fd_}, signals_.fd(), idleMs_);
    if (ready == Readiness::kTimedOut) {
      event = Event::kIdle;
      return false;
    }
    if (ready == Readiness::kSignal) {
      // Kept in a member, so a request noted during an uninterruptible read ends the next
      // interruptible wait at once.
      if (signals_.take().terminate) terminating_ = true;
      continue;
    }
    if (!receive()) {
      event = Event::kClosed;
      return false;
    }
    return true;
  }
}

bool Connection::receive() {
  if (inputStart_ > 0) {
    input_.erase(0, inputStart_);
    inputStart_ = 0;
  }
  size_t had = input_.size();
  input_.resize(had + kReadSize);
  size_t got = 0;
  if (tls_ != nullptr) {
    // A record that has begun to arrive is waited for as long as a line is.
    if (tls_->receive(input_.data() + had, kReadSize, got, std::chrono::milliseconds(idleMs_)) !=
        TlsSession::Read::kData)
      got = 0;
  } else {
    long read = readSocket(fd_, input_.data() + had, kReadSize);
    got = read > 0 ? static_cast<size_t>(read) : 0;
  }
  input_.resize(had + got);
  return got > 0;
}

Connection::Read Connection::readLine(std::string& line, size_t limit, bool interruptible) {
  line.clear();
  Read read;
  for (;;) {
    size_t end = input_.find('\n', inputStart_);
    size_t available = (end == std::string::npos ? input_.size() : end + 1) - inputStart_;
    bool over = read.length + available > limit;
    if (!over) line.append(input_, inputStart_, available);
    read.length += available;
    inputStart_ += available;
    // The length only grows, so a line once over stays over: with limit 10, pieces of 8 and 5
    // bytes make 13, the first 8 are cleared and later pieces are only counted.
    if (over) line.clear();
    if (end != std::string::npos) break;
    // Once part of a line is taken, a request to end no longer interrupts it.
    if (!fill(interruptible && read.length == 0, read.event)) return read;
  }
  if (read.length > limit) {
    read.event = Event::kTooLong;
    return read;
  }
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  read.event = Event::kLine;
  return read;
}

bool Connection::flush() {
  bool sent = tls_ != nullptr ? tls_->send(pending_) : writeSocket(fd_, pending_);
  pending_.clear();
  return sent;
}

}  // namespace mv
