#include "platform/console_keys.h"

#include <curses.h>

#include <string_view>

#include "platform/console.h"
#include "platform/console_cp437.h"

namespace mv {
namespace {

std::vector<uint8_t> extended(uint8_t scan) { return {0, scan}; }

std::vector<uint8_t> decodeFunctionKey(uint32_t key) {
  if (key >= static_cast<uint32_t>(KEY_F(1)) && key <= static_cast<uint32_t>(KEY_F(10))) {
    return extended(static_cast<uint8_t>(kScanF1 + (key - KEY_F(1))));
  }
  switch (key) {
    case KEY_F(11): return extended(kScanF11);
    case KEY_F(12): return extended(kScanF12);
    case KEY_UP: return extended(kScanUp);
    case KEY_DOWN: return extended(kScanDown);
    case KEY_LEFT: return extended(kScanLeft);
    case KEY_RIGHT: return extended(kScanRight);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return extended(kScanHome);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return extended(kScanEnd);
    case KEY_PPAGE:
    case KEY_A3: return extended(kScanPgUp);
    case KEY_NPAGE:
    case KEY_C3: return extended(kScanPgDn);
    case KEY_IC: return extended(kScanIns);
    case KEY_DC: return extended(kScanDel);
    case KEY_BTAB: return extended(kScanShiftTab);
    case KEY_BACKSPACE: return {kKeyBackspace};
    case KEY_ENTER: return {kKeyReturn};
    default: return {};
  }
}

// The sequences that terminals send for the keys that DOS has, by the bytes
// after ESC.
struct Sequence {
  std::string_view tail;
  uint8_t scan;
};
constexpr Sequence kSequences[] = {
    {"[A", kScanUp},       {"[B", kScanDown},  {"[C", kScanRight}, {"[D", kScanLeft},  {"OA", kScanUp},
    {"OB", kScanDown},     {"OC", kScanRight}, {"OD", kScanLeft},  {"[H", kScanHome},  {"[F", kScanEnd},
    {"OH", kScanHome},     {"OF", kScanEnd},   {"[1~", kScanHome}, {"[7~", kScanHome}, {"[4~", kScanEnd},
    {"[8~", kScanEnd},     {"[2~", kScanIns},  {"[3~", kScanDel},  {"[5~", kScanPgUp}, {"[6~", kScanPgDn},
    {"[Z", kScanShiftTab}, {"OP", kScanF1},    {"OQ", kScanF2},    {"OR", kScanF3},    {"OS", kScanF4},
    {"[11~", kScanF1},     {"[12~", kScanF2},  {"[13~", kScanF3},  {"[14~", kScanF4},  {"[15~", kScanF5},
    {"[17~", kScanF6},     {"[18~", kScanF7},  {"[19~", kScanF8},  {"[20~", kScanF9},  {"[21~", kScanF10},
    {"[23~", kScanF11},    {"[24~", kScanF12}, {"[[A", kScanF1},   {"[[B", kScanF2},   {"[[C", kScanF3},
    {"[[D", kScanF4},      {"[[E", kScanF5},
};

// Longer sequences than this are given up as whole; no key sends one.
constexpr size_t kLongestSequence = 32;

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool isSequenceByte(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

bool escapeSequenceEnds(std::string_view tail) {
  if (tail.empty()) return false;
  if (!isSequenceByte(tail.back()) || tail.size() >= kLongestSequence) return true;
  switch (tail[0]) {
    case '[':
      // The Linux console's F1 to F5 put a second "[" before their final byte.
      if (tail == "[[") return false;
      return tail.size() > 1 && isFinalByte(tail.back());
    case 'O': return tail.size() == 2;
    default: return true;
  }
}

std::vector<uint8_t> decodeEscapeSequence(std::string_view tail) {
  if (tail.empty()) return {kKeyEsc};
  for (const Sequence& s : kSequences)
    if (s.tail == tail) return extended(s.scan);
  return {};
}

std::vector<uint8_t> decodeTerminalKey(bool functionKey, uint32_t key) {
  if (functionKey) return decodeFunctionKey(key);
  if (key == 127) return {kKeyBackspace};  // what most terminals send for Backspace
  if (key == '\n') return {kKeyReturn};    // Ctrl-J, or a terminal that sends LF
  if (key == 0) return {};                 // would read as the start of an extended key
  std::optional<uint8_t> c = unicodeToCp437(key);
  if (!c) return {};
  return {*c};
}

}  // namespace mv
