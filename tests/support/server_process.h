// A server program in the background for the tests and the benchmark: started
// with its standard output and error in a file, waited for until it accepts
// connections on its loopback port, and ended with SIGTERM when it is stopped
// or destroyed (SIGKILL when it does not end within ten seconds).
#pragma once

#include <string>
#include <vector>

namespace mvtest {

class ServerProcess {
 public:
  // Starts argv (argv[0] the program's path) in `directory` with `environment`
  // added and waits up to ten seconds for 127.0.0.1:port to accept.
  ServerProcess(const std::string& directory, const std::vector<std::string>& argv, int port,
                const std::string& outputFile, const std::vector<std::string>& environment = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool listening() const { return listening_; }
  int pid() const { return pid_; }
  int port() const { return port_; }
  // What it has written so far.
  std::string output() const;
  // Sends SIGTERM and waits; its exit code, -1 when a signal ended it.
  int stop();

 private:
  int pid_ = -1;
  int port_ = 0;
  bool listening_ = false;
  std::string outputFile_;
};

}  // namespace mvtest
