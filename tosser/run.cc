#include "tosser/run.h"

#include <cstdio>

namespace mv {

void showAndLog(Run& run, const std::string& text) {
  showLine(text);
  run.log.writeLine(text);
}

void logLine(Run& run, const std::string& text) { run.log.writeLine(text); }

void logAndClose(Run& run, const std::string& text) {
  run.log.writeLine(text);
  run.log.close();
}

void RunLines::show(const std::string& line) { showLine(line); }

void RunLines::showAndLog(const std::string& line) { mv::showAndLog(run_, line); }

void RunLines::log(const std::string& line) { logLine(run_, line); }

void showLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void showText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace mv
