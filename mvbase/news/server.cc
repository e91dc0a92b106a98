/*
 * Runs a parent process that accepts connections and forks a child for each one it serves.
 * ServerState ties the steps together: acceptSession records the child's process id, reapSessions
 * finds the peer by it when the child has ended, and the exit code brings back the number of
 * failed logins, which slowDown adds to the peer's address for its later sessions. Credentials and
 * listeners are ready before the first fork, so that a child inherits them. Signals are waited for
 * together with the listeners, so accepting and reaping take turns in one loop and need no lock.
 */
#include "mvbase/news/server.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvbase/base_view.h"
#include "mvbase/news/connection.h"
#include "mvbase/news/session.h"
#include "mvbase/tool_exit.h"
#include "platform/session_processes.h"
#include "platform/tcp_socket.h"
#include "platform/tls_session.h"
#include "platform/utc_time.h"

namespace mv {
namespace {

// The exit code of a session process that failed before or outside the
// protocol; lower codes are its failed logins.
constexpr int kSessionFault = 100;
// How long failed logins of a peer count against its next sessions.
constexpr int64_t kFailureMemorySeconds = 600;

void logLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The failed logins of recent sessions, by the peer's address.
class FailedLogins {
 public:
  // The age counts from the last failure added, not from the first, and an entry that is too old
  // is dropped here, when its address is asked for.
  unsigned recent(const std::string& host) {
    auto found = table_.find(host);
    if (found == table_.end()) return 0;
    if (utcSecondsNow() - found->second.last > kFailureMemorySeconds) {
      table_.erase(found);
      return 0;
    }
    return found->second.failures;
  }
  // Sums over sessions: one with 2 failures and a later one with 3 give 5, and the memory time
  // starts anew for all of them.
  void add(const std::string& host, unsigned failures) {
    Entry& entry = table_[host];
    entry.failures += failures;
    entry.last = utcSecondsNow();
  }

 private:
  struct Entry {
    unsigned failures = 0;
    int64_t last = 0;
  };
  std::map<std::string, Entry> table_;
};

// Belongs to the parent. A forked child works on its own copy, so what it changes here never
// reaches the parent.
struct ServerState {
  TlsCredentials credentials;  // loaded when the options name a certificate
  std::vector<Socket> listeners;
  std::map<int, std::string> sessions;  // process id -> peer
  FailedLogins failedLogins;
};

// Sockets passed to the process take the place of the host and port in the options. The loopback
// rule is applied to both kinds, so a passed socket needs --allow-remote as well.
std::vector<Socket> openListeners(const ServeOptions& options) {
  std::vector<Listening> listening = passedSockets();
  if (listening.empty()) listening.push_back(listenTcp(options.host, options.port));
  std::vector<Socket> sockets;
  for (Listening& l : listening) {
    if (!l.error.empty())
      runtimeError("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + l.error);
    if (!l.loopback && !options.allowRemote)
      usageError(l.address + " is not a loopback address: serving other machines needs --allow-remote");
    logLine("listening on " + l.address);
    sockets.push_back(std::move(l.socket));
  }
  return sockets;
}

// The session process: serves the connection and ends with its failed logins.
[[noreturn]] void runSessionProcess(Point& point, const ServeOptions& options, ServerState& state,
                                    SignalEvents& signals, Accepted& accepted, unsigned earlierFailures) {
  // The child inherited the listening sockets. Left open here, they would hold the port for as
  // long as this session lasts, even after the parent has closed its own.
  for (Socket& listener : state.listeners) listener.close();
  int code = kSessionFault;
  try {
    Connection connection(accepted.socket.fd(), signals, options.idleSeconds);
    const TlsCredentials* credentials = state.credentials.loaded() ? &state.credentials : nullptr;
    SessionOutcome outcome =
        serveSession(point, options, connection, accepted.peer, earlierFailures, credentials);
    // Reached only when the session returns normally. The count has to stay below kSessionFault,
    // since reapSessions takes 1 to 99 as failed logins.
    code = static_cast<int>(outcome.failedLogins);
  } catch (const ToolExit& exit) {
    writeSocket(accepted.socket.fd(), "403 " + exit.message + "\r\n");
    logLine("session " + accepted.peer + ": " + exit.message);
  } catch (const std::exception& error) {
    logLine("session " + accepted.peer + ": " + error.what());
  }
  // The child ends here after a fault too, and never returns into the parent's accept loop.
  endChildProcess(code);
}

void acceptSession(Point& point, const ServeOptions& options, ServerState& state, SignalEvents& signals,
                   const Socket& listener) {
  Accepted accepted = acceptConnection(listener, static_cast<int>(options.idleSeconds) * 1000);
  if (!accepted.socket.open()) return;
  if (state.sessions.size() >= options.maxSessions) {
    writeSocket(accepted.socket.fd(), "400 too many sessions\r\n");
    logLine("session " + accepted.peer + " refused: too many sessions");
    return;
  }
  // Looked up before the fork and handed over as a number, because the table is kept up to date in
  // the parent alone.
  unsigned earlierFailures = state.failedLogins.recent(peerHost(accepted.peer));
  int pid = forkProcess();
  if (pid == 0) runSessionProcess(point, options, state, signals, accepted, earlierFailures);
  if (pid < 0) {
    writeSocket(accepted.socket.fd(), "400 no session can be started now\r\n");
    logLine("session " + accepted.peer + " refused: no process for it");
    return;
  }
  // A child that has ended already is still found: it is reaped only when the main loop gets to
  // reapSessions, after this entry is made.
  state.sessions[pid] = accepted.peer;
}

// Counts a session's failed logins against its address.
void slowDown(ServerState& state, const std::string& peer, unsigned failures) {
  std::string host = peerHost(peer);
  state.failedLogins.add(host, failures);
  logLine("address " + host + ": " +
          counted(state.failedLogins.recent(host), "failed login", "failed logins") +
          " in its recent sessions, its next logins wait longer");
}

void reapSessions(ServerState& state) {
  // Several children may have ended behind one signal, so this goes on until none is left to
  // collect.
  while (std::optional<EndedChild> ended = reapEndedChild()) {
    auto found = state.sessions.find(ended->pid);
    if (found == state.sessions.end()) continue;
    if (ended->signal != 0)
      logLine("session " + found->second + " ended by signal " + std::to_string(ended->signal));
    else if (ended->exitCode > 0 && ended->exitCode < kSessionFault)
      slowDown(state, found->second, static_cast<unsigned>(ended->exitCode));
    state.sessions.erase(found);
  }
}

// Stops accepting, asks every session to end and waits for them.
void shutDown(ServerState& state, SignalEvents& signals) {
  // The listeners go first, so that no new session can start while the old ones are waited for.
  state.listeners.clear();
  for (const auto& [pid, peer] : state.sessions) askToEnd(pid);
  logLine("stopping: " + counted(static_cast<uint32_t>(state.sessions.size()), "session", "sessions") +
          " asked to end");
  while (!state.sessions.empty()) {
    // The timeout makes the loop look for ended children again even when no signal arrives.
    waitReadable({}, signals.fd(), 1000);
    signals.take();
    reapSessions(state);
  }
  logLine("stopped");
}

}  // namespace

int runNewsServer(Point& point, const ServeOptions& options) {
  requireBase(point);
  SignalEvents signals;
  ServerState state;
  if (!options.tlsCertificate.empty()) {
    std::string failure = state.credentials.load(options.tlsCertificate, options.tlsKey);
    if (!failure.empty()) configError("no STARTTLS: " + failure);
  }
  state.listeners = openListeners(options);
  std::vector<int> fds;
  // Same order as state.listeners, because the index that waitReadable returns is used for both.
  for (const Socket& listener : state.listeners) fds.push_back(listener.fd());
  for (;;) {
    size_t which = 0;
    if (waitReadable(fds, signals.fd(), -1, &which) == Readiness::kSignal) {
      SignalEvents::Caught caught = signals.take();
      // Reaping comes before the test for termination, since one take may report an ended child
      // and a request to stop together.
      reapSessions(state);
      if (caught.terminate) break;
      continue;
    }
    acceptSession(point, options, state, signals, state.listeners[which]);
  }
  shutDown(state, signals);
  return kToolDone;
}

}  // namespace mv
