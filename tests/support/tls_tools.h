// TLS for the tests with the real GnuTLS tools: a certificate that certtool
// makes, and gnutls-cli as the client.
#pragma once

#include <string>
#include <vector>

#include "tests/support/point.h"

namespace mvtest {

// A self-signed certificate for "localhost" and its key (ECDSA), as PEM files
// NAME-cert.pem and NAME-key.pem in `dir`.
struct TestCertificate {
  explicit TestCertificate(const TempDir& dir, const std::string& name = "server");
  std::string cert, key;
  bool made = false;  // certtool made both
};

// gnutls-cli against 127.0.0.1:`port`, trusting `caFile` for the name
// localhost, with `options` added; it is sent `typed` and its input stays open
// until it ends by itself (or is killed after 20 seconds). What it showed,
// standard output and error together.
CommandResult gnutlsClient(int port, const std::string& caFile, const std::vector<std::string>& options,
                           const std::string& typed, const TempDir& dir);

}  // namespace mvtest
