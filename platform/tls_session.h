// TLS for a server connection that a client turns encrypted (STARTTLS), through
// GnuTLS: the server's certificate and key, loaded once, and a session over a
// connected socket. The socket stays the caller's: a session never closes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

struct gnutls_certificate_credentials_st;
struct gnutls_session_int;

namespace mv {

// The certificate (chain) and private key a server shows its clients, from
// PEM files.
class TlsCredentials {
 public:
  TlsCredentials() = default;
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;
  ~TlsCredentials();

  // Loads both files; empty, or why not, naming the file: it cannot be read,
  // holds no certificate or key in PEM form, or the key is not the
  // certificate's.
  std::string load(const std::string& certificateFile, const std::string& keyFile);
  bool loaded() const { return credentials_ != nullptr; }

 private:
  friend class TlsSession;
  gnutls_certificate_credentials_st* credentials_ = nullptr;
};

// The server's side of one TLS connection over the socket `fd`.
class TlsSession {
 public:
  enum class Read { kData, kEnd, kTimedOut, kFailed };

  TlsSession(const TlsCredentials& credentials, int fd);
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;
  ~TlsSession();

  // The handshake, which must be over within `limit`; empty, or why it failed
  // (the session is of no further use then).
  std::string handshake(std::chrono::milliseconds limit);

  // Up to `size` bytes of what the client sent into `buffer`, `got` of them
  // (kData); kEnd when the client closed the connection or TLS; kTimedOut when
  // nothing came within `limit`; kFailed on a broken record or connection.
  Read receive(char* buffer, size_t size, size_t& got, std::chrono::milliseconds limit);
  // Whether received bytes wait, already decrypted: a loop that polls the
  // socket must read them first, as the socket will not show them.
  bool pending() const;
  // Sends all of `bytes`; false when the connection failed.
  bool send(std::string_view bytes);
  // Ends TLS on this connection (the client is told; its answer is not
  // waited for).
  void bye();

  // Why the last call failed.
  const std::string& failure() const { return failure_; }

 private:
  gnutls_session_int* session_ = nullptr;
  std::string failure_;
};

}  // namespace mv
