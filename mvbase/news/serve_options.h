// The settings of mvbase serve: where it listens, who may connect, and the
// limits that keep one client from taking the server or the base down.
#pragma once

#include <cstdint>
#include <string>

#include "mvbase/news/posted_article.h"

namespace mv {

struct ServeOptions {
  std::string host = "127.0.0.1";  // --listen HOST:PORT
  uint16_t port = 1119;
  bool listenGiven = false;
  bool allowRemote = false;                  // --allow-remote: any address, every command after AUTHINFO
  std::string prefix;                        // --prefix: put before every group name
  unsigned maxSessions = 64;                 // --max-sessions: more get "400 too many sessions"
  unsigned idleSeconds = 600;                // --idle-time: a session silent for that long is ended
  uint32_t maxArticleBytes = kMaxPostBytes;  // --max-article: a longer post is refused
  unsigned loginDelayMs =
      2000;  // --login-delay: the wait after the first failed login, doubled up to 8 times that
  unsigned maxLoginFailures = 5;       // failed logins after which a session is ended
  std::string tlsCertificate, tlsKey;  // --tls-cert, --tls-key: PEM files that make STARTTLS possible
};

// "HOST:PORT" or "[IPV6]:PORT" into the options' host and port; false when
// the text is not of that form.
bool parseListenAddress(const std::string& text, ServeOptions& options);

}  // namespace mv
