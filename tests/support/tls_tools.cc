#include "tests/support/tls_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mvtest {

TestCertificate::TestCertificate(const TempDir& dir, const std::string& name)
    : cert(dir.file(name + "-cert.pem")), key(dir.file(name + "-key.pem")) {
  std::string templ = dir.file(name + ".tmpl");
  writeFile(templ,
            "cn = localhost\ndns_name = localhost\nexpiration_days = 30\ntls_www_server\nsigning_key\n");
  made = runCommand(dir.path(),
                    {"/usr/bin/certtool", "--generate-privkey", "--key-type=ecdsa", "--outfile", key})
                 .exitCode == 0 &&
         runCommand(dir.path(), {"/usr/bin/certtool", "--generate-self-signed", "--load-privkey", key,
                                 "--template", templ, "--outfile", cert})
                 .exitCode == 0;
}

CommandResult gnutlsClient(int port, const std::string& caFile, const std::vector<std::string>& options,
                           const std::string& typed, const TempDir& dir) {
  std::vector<std::string> words = {"/usr/bin/gnutls-cli", "--port=" + std::to_string(port),
                                    "--x509cafile=" + caFile, "--verify-hostname=localhost"};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back("127.0.0.1");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int input[2];
  CommandResult result;
  if (pipe2(input, O_CLOEXEC) != 0) return result;
  std::string output = dir.file("gnutls-cli.out");
  pid_t child = fork();
  if (child == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(input[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  bool written = write(input[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(input[1]);
  result.exitCode = written && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = readFile(output);
  return result;
}

}  // namespace mvtest
