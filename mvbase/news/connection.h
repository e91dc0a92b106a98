// A session's connection as the protocol sees it: lines read one at a time
// with a length limit, an idle limit and the server's request to end, and
// responses collected and sent in one write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/session_processes.h"
#include "platform/tls_session.h"

namespace mv {

class Connection {
 public:
  // `fd` is the connected socket, `signals` the process's signal events.
  Connection(int fd, SignalEvents& signals, unsigned idleSeconds);

  enum class Event {
    kLine,       // a whole line
    kTooLong,    // a line over the limit: its first bytes dropped with the rest
    kClosed,     // the client closed the connection or it broke
    kIdle,       // nothing came for the idle time
    kTerminate,  // the server is asked to end (only when the read may be interrupted)
  };
  struct Read {
    Event event = Event::kClosed;
    size_t length = 0;  // the line's length with its line end, also for kTooLong
  };
  // The next line into `line`, without CR LF (or a lone LF). A line of more
  // than `limit` bytes with its line end is read to its end and dropped.
  // `interruptible`: a request to end stops the wait (else it is noted and
  // the read goes on).
  Read readLine(std::string& line, size_t limit, bool interruptible);

  // From now on the bytes go through `tls` (after STARTTLS's handshake);
  // what was received before it is dropped, as it came unprotected.
  void encrypt(TlsSession& tls) {
    tls_ = &tls;
    input_.clear();
    inputStart_ = 0;
  }
  bool encrypted() const { return tls_ != nullptr; }
  int fd() const { return fd_; }

  // Whether the server has asked this session to end.
  bool terminating() const { return terminating_; }

  // Adds to the response; flush sends what was added, in one write.
  void send(std::string_view bytes) { pending_.append(bytes); }
  std::string& pending() { return pending_; }
  bool flush();

 private:
  // Waits for more bytes into the buffer; false with `event` set when none come.
  bool fill(bool interruptible, Event& event);
  // Appends what the socket (or TLS) gives; false at its end or on an error.
  bool receive();

  int fd_;
  SignalEvents& signals_;
  int idleMs_;
  TlsSession* tls_ = nullptr;
  bool terminating_ = false;
  std::string input_;  // received, not yet taken
  size_t inputStart_ = 0;
  std::string pending_;  // the response being put together
};

}  // namespace mv
