// mvbase serve: the news server. One process listens and accepts; each
// session is served by a child process of its own, so that a session that
// fails ends only itself. The parent counts the sessions, slows down peers
// whose logins failed, and on SIGTERM stops accepting, asks the sessions to
// end and waits for them.
#pragma once

#include "mvbase/news/serve_options.h"
#include "mvbase/point.h"

namespace mv {

// Serves until SIGTERM (or SIGINT); the exit code. An address that is not a
// loopback one without options.allowRemote is a usage error.
int runNewsServer(Point& point, const ServeOptions& options);

}  // namespace mv
