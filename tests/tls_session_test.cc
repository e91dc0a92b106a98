// TLS sessions of the server side against the real gnutls-cli, with a
// certificate that certtool makes for the test: a small echo server in the
// test answers each line the client sends, reading through the session in a
// poll loop as a server does. Handshakes that fail or never come, and
// certificate files that cannot be used, are refused with their reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_session.h"
#include "tests/support/point.h"
#include "tests/support/tls_tools.h"

namespace {

using mv::TlsCredentials;
using mv::TlsSession;
using std::chrono::milliseconds;

// A socket listening on a free port of 127.0.0.1.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  // A plain connection to it, as a client that speaks no TLS.
  int connectPlain() const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

 private:
  int fd_;
  int port_ = 0;
};

// What the echo server saw of its one session.
struct EchoSession {
  std::string handshake;  // empty: it succeeded
  std::vector<std::string> lines;
  bool sawPending = false;  // bytes waited in the session that the socket did not show
  TlsSession::Read last = TlsSession::Read::kFailed;
};

// Takes one connection, shakes hands, answers "echo: LINE" to each line until
// "bye" (then ends TLS) or the client goes; reads four bytes at a time, so
// that most of each record waits in the session.
EchoSession serveEcho(const Listener& listener, const TlsCredentials& credentials) {
  EchoSession seen;
  int fd = listener.accept();
  TlsSession session(credentials, fd);
  seen.handshake = session.handshake(milliseconds(5000));
  std::string input;
  while (seen.handshake.empty()) {
    if (session.pending()) {
      seen.sawPending = true;
    } else {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) break;
    }
    char buffer[4];
    size_t got = 0;
    seen.last = session.receive(buffer, sizeof buffer, got, milliseconds(5000));
    if (seen.last != TlsSession::Read::kData) break;
    input.append(buffer, got);
    size_t end = input.find('\n');
    if (end == std::string::npos) continue;
    std::string line = input.substr(0, end);
    input.erase(0, end + 1);
    seen.lines.push_back(line);
    if (line == "bye") {
      session.bye();
      break;
    }
    EXPECT_TRUE(session.send("echo: " + line + "\r\n")) << session.failure();
  }
  close(fd);
  return seen;
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certificate.made) << "certtool could not make the test's certificate";
    ASSERT_EQ(credentials.load(certificate.cert, certificate.key), "");
  }
  mvtest::TempDir dir;
  mvtest::TestCertificate certificate{dir};
  TlsCredentials credentials;
  Listener listener;
};

TEST_F(Tls, GnutlsCliTalksThroughTheSessionAndTheServerEndsIt) {
  EchoSession seen;
  std::thread server([&] { seen = serveEcho(listener, credentials); });
  mvtest::CommandResult client =
      mvtest::gnutlsClient(listener.port(), certificate.cert, {}, "hello there\nsecond line\nbye\n", dir);
  server.join();
  EXPECT_EQ(seen.handshake, "");
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"hello there", "second line", "bye"}));
  EXPECT_TRUE(seen.sawPending) << "a record read four bytes at a time leaves bytes in the session";
  EXPECT_NE(client.output.find("echo: hello there\r\necho: second line\r\n"), std::string::npos)
      << client.output;
  // The client verified the certificate against the one it was given.
  EXPECT_NE(client.output.find("Handshake was completed"), std::string::npos) << client.output;
  EXPECT_EQ(client.exitCode, 0) << client.output;
}

TEST_F(Tls, AClientThatDropsTheConnectionEndsTheSession) {
  EchoSession seen;
  std::thread server([&] { seen = serveEcho(listener, credentials); });
  // gnutls-cli ends when its input does, without waiting for an answer.
  mvtest::CommandResult client = mvtest::runCommand(
      dir.path(), {"/usr/bin/gnutls-cli", "--port=" + std::to_string(listener.port()),
                   "--x509cafile=" + certificate.cert, "--verify-hostname=localhost", "127.0.0.1"});
  server.join();
  EXPECT_EQ(seen.handshake, "") << client.output;
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_EQ(seen.last, TlsSession::Read::kEnd);
}

TEST_F(Tls, AReceiveThatWaitsTooLongTimesOutAndTheSessionGoesOn) {
  TlsSession::Read first = TlsSession::Read::kData;
  std::chrono::steady_clock::duration waited{};
  std::thread server([&] {
    int fd = listener.accept();
    TlsSession session(credentials, fd);
    EXPECT_EQ(session.handshake(milliseconds(5000)), "");
    char buffer[64];
    size_t got = 0;
    auto start = std::chrono::steady_clock::now();
    first = session.receive(buffer, sizeof buffer, got, milliseconds(300));
    waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(session.send("still there\r\n")) << session.failure();
    session.bye();
    close(fd);
  });
  mvtest::CommandResult client = mvtest::gnutlsClient(listener.port(), certificate.cert, {}, "", dir);
  server.join();
  EXPECT_EQ(first, TlsSession::Read::kTimedOut);
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_NE(client.output.find("still there\r\n"), std::string::npos) << client.output;
}

TEST_F(Tls, AHandshakeThatNeverComesOrIsNoTlsFailsInTime) {
  struct Case {
    const char* what;
    std::string sent;
  } cases[] = {{"silence", ""}, {"plain NNTP", "CAPABILITIES\r\n"}, {"binary", std::string(300, '\x16')}};
  for (const Case& c : cases) {
    int client = listener.connectPlain();
    if (!c.sent.empty()) {
      ASSERT_EQ(write(client, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    }
    int fd = listener.accept();
    auto start = std::chrono::steady_clock::now();
    TlsSession session(credentials, fd);
    std::string failure = session.handshake(milliseconds(500));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(failure.starts_with("TLS handshake failed: ")) << c.what << ": " << failure;
    EXPECT_LT(took, milliseconds(3000)) << c.what;
    close(fd);
    close(client);
  }
}

TEST_F(Tls, CertificateFilesThatCannotBeUsedAreNamed) {
  mvtest::TestCertificate other(dir, "other");
  ASSERT_TRUE(other.made);
  std::string garbage = dir.file("garbage.pem");
  mvtest::writeFile(garbage, "not a certificate\n");
  struct Case {
    std::string cert, key, failure;
  } cases[] = {
      {dir.file("none.pem"), certificate.key,
       "Can not read the certificate file " + dir.file("none.pem") + ": No such file or directory"},
      {certificate.cert, dir.file("none.pem"),
       "Can not read the key file " + dir.file("none.pem") + ": No such file or directory"},
      {garbage, certificate.key,
       "The certificate " + garbage + " and key " + certificate.key + " can not be used: "},
      {certificate.cert, garbage,
       "The certificate " + certificate.cert + " and key " + garbage + " can not be used: "},
      {certificate.cert, other.key,
       "The certificate " + certificate.cert + " and key " + other.key + " can not be used: "},
  };
  for (const Case& c : cases) {
    TlsCredentials loaded;
    std::string failure = loaded.load(c.cert, c.key);
    EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
    // Those the library refuses say its reason after the names.
    if (c.failure.ends_with(": ")) {
      EXPECT_GT(failure.size(), c.failure.size()) << failure;
    }
    EXPECT_FALSE(loaded.loaded());
  }
}

}  // namespace
