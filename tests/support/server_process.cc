#include "tests/support/server_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/support/nntp_client.h"

namespace mvtest {

ServerProcess::ServerProcess(const std::string& directory, const std::vector<std::string>& argv, int port,
                             const std::string& outputFile, const std::vector<std::string>& environment)
    : port_(port), outputFile_(outputFile) {
  pid_ = mv::startProgram({argv, environment, directory, "/dev/null", outputFile});
  listening_ = pid_ > 0 && waitForListener(port, std::chrono::seconds(10));
}

ServerProcess::~ServerProcess() { stop(); }

std::string ServerProcess::output() const {
  std::ifstream in(outputFile_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mvtest
