#include "tests/support/boss_node.h"

#include <filesystem>
#include <map>

namespace mvtest {

Boss::Boss(const std::string& pointPassword, const std::string& nodeLines, const std::string& more) {
  for (const char* sub : {"in", "out", "tmp", "netmail", "bad", "echo"}) makeDirectory(file(sub));
  const std::string d = dir_.path() + "/";
  writeFile(file("crashmail.prefs"),
            "SYSOP \"Boss Sysop\"\n"
            "LOGFILE \"" +
                d +
                "crashmail.log\"\n"
                "LOGLEVEL 6\n"
                "DUPEFILE \"" +
                d +
                "dupes\" 200\n"
                "DUPEMODE BAD\n"
                "DEFAULTZONE 2\n"
                "INBOUND \"" +
                d +
                "in\"\n"
                "OUTBOUND \"" +
                d +
                "out\"\n"
                "TEMPDIR \"" +
                d +
                "tmp\"\n"
                "CREATEPKTDIR \"" +
                d +
                "tmp\"\n"
                "PACKETDIR \"" +
                d +
                "out\"\n"
                "STATSFILE \"" +
                d +
                "stats\"\n"
                "CHECKPKTDEST\n"
                "IMPORTSEENBY\n"
                "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n"
                "AKA 2:250/12\n"
                "NODE 2:250/12.7 \"ZIP\" \"" +
                pointPassword + "\"\n" + nodeLines + "NETMAIL \"NETMAIL\" 2:250/12 MSG \"" + d +
                "netmail\"\n"
                "AREA \"BAD\" 2:250/12 MSG \"" +
                d +
                "bad\"\n"
                "AREA \"MY.ECHO\" 2:250/12 MSG \"" +
                d +
                "echo\"\n"
                "EXPORT 2:250/12.7\n"
                "FILTER TYPE=ECHOMAIL and SOURCE=TOSSED\n"
                "WRITELOG \"Tossed: %f (%o) %s\"\n" +
                more);
}

CommandResult Boss::toss(const std::string& bundle) const {
  std::filesystem::copy_file(bundle, file("in/" + std::filesystem::path(bundle).filename().string()));
  return runCommand(dir_.path(), {kCrashmail, "SETTINGS", file("crashmail.prefs"), "TOSS"});
}

std::vector<std::string> Boss::logLines(char level) const {
  std::vector<std::string> lines;
  std::string log = readFile(file("crashmail.log"));
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = log.substr(at, end - at);
    if (line.size() > 21 && line[0] == level) lines.push_back(line.substr(21));
  }
  return lines;
}

std::vector<std::string> Boss::messages(const std::string& area) const {
  std::map<int, std::string> byNumber;
  for (const auto& e : std::filesystem::directory_iterator(file(area)))
    if (e.path().extension() == ".msg") byNumber[std::stoi(e.path().stem())] = readFile(e.path());
  std::vector<std::string> files;
  for (const auto& [number, bytes] : byNumber) files.push_back(bytes);
  return files;
}

StoredAtBoss::StoredAtBoss(const std::string& bytes) {
  if (bytes.size() < 190) return;
  subject = bytes.substr(72, 72);
  subject.resize(subject.find('\0') == std::string::npos ? 72 : subject.find('\0'));
  std::string line;
  for (char c : bytes.substr(190)) {
    if (c == '\r' || c == '\0') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      if (c == '\0') break;
    } else if (c != '\n') {
      line += c;
    }
  }
}

}  // namespace mvtest
