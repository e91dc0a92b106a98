#include "platform/tls_session.h"

#include <gnutls/gnutls.h>

#include "platform/files.h"

namespace mv {
namespace {

// The time limits GnuTLS takes: milliseconds, at least one (0 would be none).
unsigned int milliseconds(std::chrono::milliseconds limit) {
  return limit.count() < 1 ? 1u : static_cast<unsigned int>(limit.count());
}

// Empty when `path` can be read, else why not.
std::string unreadable(const char* what, const std::string& path) {
  if (canOpenForReading(path)) return "";
  File file;
  IoResult opened = file.open(path, File::Mode::kRead);
  return std::string("Can not read the ") + what + " " + path + ": " +
         (opened ? std::string("not readable") : opened.reason());
}

}  // namespace

TlsCredentials::~TlsCredentials() {
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

std::string TlsCredentials::load(const std::string& certificateFile, const std::string& keyFile) {
  if (std::string why = unreadable("certificate file", certificateFile); !why.empty()) return why;
  if (std::string why = unreadable("key file", keyFile); !why.empty()) return why;
  gnutls_certificate_credentials_t made = nullptr;
  if (int rc = gnutls_certificate_allocate_credentials(&made); rc < 0)
    return std::string("Can not set up TLS: ") + gnutls_strerror(rc);
  int rc = gnutls_certificate_set_x509_key_file2(made, certificateFile.c_str(), keyFile.c_str(),
                                                 GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (rc < 0) {
    gnutls_certificate_free_credentials(made);
    return "The certificate " + certificateFile + " and key " + keyFile +
           " can not be used: " + gnutls_strerror(rc);
  }
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
  credentials_ = made;
  return "";
}

TlsSession::TlsSession(const TlsCredentials& credentials, int fd) {
  // No SIGPIPE from a client gone away: the send fails instead.
  if (int rc = gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NO_SIGNAL); rc < 0) {
    failure_ = std::string("Can not set up TLS: ") + gnutls_strerror(rc);
    session_ = nullptr;
    return;
  }
  int rc = gnutls_set_default_priority(session_);
  if (rc >= 0) rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials.credentials_);
  if (rc < 0) failure_ = std::string("Can not set up TLS: ") + gnutls_strerror(rc);
  gnutls_certificate_server_set_request(session_, GNUTLS_CERT_IGNORE);
  gnutls_transport_set_int(session_, fd);
}

TlsSession::~TlsSession() {
  if (session_ != nullptr) gnutls_deinit(session_);
}

std::string TlsSession::handshake(std::chrono::milliseconds limit) {
  if (session_ == nullptr || !failure_.empty()) return failure_;
  gnutls_handshake_set_timeout(session_, milliseconds(limit));
  int rc;
  do {
    rc = gnutls_handshake(session_);
  } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
  if (rc < 0) failure_ = std::string("TLS handshake failed: ") + gnutls_strerror(rc);
  return rc < 0 ? failure_ : "";
}

TlsSession::Read TlsSession::receive(char* buffer, size_t size, size_t& got,
                                     std::chrono::milliseconds limit) {
  got = 0;
  gnutls_record_set_timeout(session_, milliseconds(limit));
  for (;;) {
    ssize_t rc = gnutls_record_recv(session_, buffer, size);
    if (rc > 0) {
      got = static_cast<size_t>(rc);
      return Read::kData;
    }
    if (rc == 0) return Read::kEnd;
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) continue;
    if (rc == GNUTLS_E_TIMEDOUT) return Read::kTimedOut;
    // A client that drops the connection without ending TLS first.
    if (rc == GNUTLS_E_PREMATURE_TERMINATION) return Read::kEnd;
    // Warnings (a renegotiation asked for, ...) are not the client's data.
    if (gnutls_error_is_fatal(static_cast<int>(rc)) == 0) continue;
    failure_ = std::string("TLS receive failed: ") + gnutls_strerror(static_cast<int>(rc));
    return Read::kFailed;
  }
}

bool TlsSession::pending() const { return session_ != nullptr && gnutls_record_check_pending(session_) > 0; }

bool TlsSession::send(std::string_view bytes) {
  if (session_ == nullptr) return false;
  while (!bytes.empty()) {
    ssize_t rc = gnutls_record_send(session_, bytes.data(), bytes.size());
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) continue;
    if (rc < 0) {
      failure_ = std::string("TLS send failed: ") + gnutls_strerror(static_cast<int>(rc));
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(rc));
  }
  return true;
}

void TlsSession::bye() {
  if (session_ != nullptr) gnutls_bye(session_, GNUTLS_SHUT_WR);
}

}  // namespace mv
