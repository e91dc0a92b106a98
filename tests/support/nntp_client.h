// A newsreader's end of an NNTP connection, for the tests and the benchmark:
// plain blocking socket code on loopback, one command at a time, every byte
// received kept countable so that a benchmark can replay it.
//
//   NntpClient c(port);                        // connects, reads the greeting
//   std::string status = c.command("GROUP my.echo");
//   std::string lines = c.block();             // a multi-line response's lines
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mvtest {

// A loopback port that nothing listened on a moment ago.
int freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port within `limit`.
bool waitForListener(int port, std::chrono::milliseconds limit);

class NntpClient {
 public:
  // Connects to 127.0.0.1:port and reads the greeting; throws std::runtime_error
  // when there is no server or it closes before greeting.
  explicit NntpClient(int port);
  ~NntpClient();
  NntpClient(const NntpClient&) = delete;
  NntpClient& operator=(const NntpClient&) = delete;

  const std::string& greeting() const { return greeting_; }

  // Sends the line with CR LF and returns the status line that answers it,
  // without its CR LF; empty when the server closed the connection.
  std::string command(const std::string& line);
  // Sends bytes as they are.
  void send(const std::string& bytes);
  // The status line of a response, without its CR LF; empty at end of stream.
  std::string statusLine();
  // The rest of a multi-line response: its lines up to the terminating ".",
  // dot-unstuffed, each ended by CR LF.
  std::string block();

  // The bytes of the last response as they came, from the status line that
  // answered the last command (or send) to what has been read of it since.
  const std::string& lastResponse() const { return response_; }
  // Every byte received so far, greeting included.
  uint64_t received() const { return received_; }
  // Whether the server has closed the connection (reads nothing more).
  bool closedByServer();

 private:
  // Reads more bytes into buffer_; false at end of stream.
  bool fill();
  // One line from the buffer with its CR LF; empty at end of stream.
  std::string rawLine();

  int fd_ = -1;
  std::string greeting_;
  std::string buffer_;
  size_t start_ = 0;  // first unread byte of buffer_
  std::string response_;
  uint64_t received_ = 0;
};

}  // namespace mvtest
