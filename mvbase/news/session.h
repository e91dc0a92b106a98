// One NNTP session of mvbase serve, from the greeting to QUIT: the reader
// commands over the point's base, POST, AUTHINFO, and the rules of who may do
// what. It runs in the session's own process.
#pragma once

#include <string>

#include "mvbase/news/connection.h"
#include "mvbase/news/serve_options.h"
#include "mvbase/point.h"
#include "platform/tls_session.h"

namespace mv {

// What the server is told when a session ends: its failed logins.
struct SessionOutcome {
  unsigned failedLogins = 0;
};

// Serves the client on `connection` until it quits, goes away, stays idle too
// long or the server asks it to end; logs one line on standard error at the
// end. `earlierFailures`: the failed logins of this peer's recent sessions,
// which make its first wait after a failure longer. `credentials`: the
// server's certificate for STARTTLS, nullptr when it offers none.
SessionOutcome serveSession(Point& point, const ServeOptions& options, Connection& connection,
                            const std::string& peer, unsigned earlierFailures,
                            const TlsCredentials* credentials);

}  // namespace mv
