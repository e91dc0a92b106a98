#include "common/point_settings.h"

#include <set>

#include "common/config_record.h"
#include "common/io_error.h"
#include "common/numbered_lines.h"
#include "common/packet.h"
#include "common/private_file.h"
#include "platform/files.h"

namespace mv {
namespace {

// The longest texts the messages have room for: an origin line holds 79
// characters, of which " * Origin: " and " (ADDRESS)" take at least 14 (post
// checks the whole line), a tear line "--- " and the text.
constexpr size_t kOriginTextLength = 65;
constexpr size_t kTearTextLength = 75;
constexpr uint32_t kLargestDupeRing = 1000000;

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The bytes of the UTF-8 sequence that `first` starts; 0 for a byte that
// starts none.
size_t sequenceLength(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// The characters of a UTF-8 text; nullopt when it is no UTF-8 or holds a
// control character.
std::optional<size_t> utf8Characters(std::string_view text) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++characters) {
    auto byte = static_cast<unsigned char>(text[at]);
    size_t length = sequenceLength(byte);
    if (length == 0 || at + length > text.size() || byte < 0x20 || byte == 0x7F) return std::nullopt;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return std::nullopt;
    at += length;
  }
  return characters;
}

std::string takeText(std::string_view value, size_t limit, std::string& into) {
  std::optional<size_t> characters = utf8Characters(value);
  if (!characters) return "is not UTF-8 text without control characters";
  if (*characters > limit)
    return "has " + std::to_string(*characters) + " characters, " + std::to_string(limit) + " at most";
  into = value;
  return "";
}

std::string takeNumber(std::string_view value, uint32_t low, uint32_t high, uint32_t& into) {
  uint32_t number = 0;
  bool digits = !value.empty() && value.size() <= 10;
  for (char c : value) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!digits || number < low || number > high)
    return "must be a number from " + std::to_string(low) + " to " + std::to_string(high);
  into = number;
  return "";
}

// A key of the file and how its value is taken: empty, or why the value is bad.
struct Key {
  const char* name;
  std::string (*take)(std::string_view value, PointSettings& settings);
};

const Key kKeys[] = {
    {"name",
     [](std::string_view v, PointSettings& s) { return takeText(v, PackedMessage::kNameLength, s.name); }},
    {"origin", [](std::string_view v, PointSettings& s) { return takeText(v, kOriginTextLength, s.origin); }},
    {"tear line",
     [](std::string_view v, PointSettings& s) { return takeText(v, kTearTextLength, s.tearLine); }},
    {"areafix name", [](std::string_view v,
                        PointSettings& s) { return takeText(v, PackedMessage::kNameLength, s.areafixName); }},
    {"areafix password",
     [](std::string_view v, PointSettings& s) {
       return takeText(v, PackedMessage::kSubjectLength, s.areafixPassword);
     }},
    {"dupes",
     [](std::string_view v, PointSettings& s) -> std::string {
       if (v != "on" && v != "off") return "must be on or off";
       s.dupes = v == "on";
       return "";
     }},
    {"dupe ring",
     [](std::string_view v, PointSettings& s) { return takeNumber(v, 1, kLargestDupeRing, s.dupeRing); }},
    {"dupe board",
     [](std::string_view v, PointSettings& s) {
       uint32_t board = 0;
       std::string why = takeNumber(v, 1, kBoards, board);
       if (why.empty()) s.dupeBoard = static_cast<uint8_t>(board);
       return why;
     }},
};

// Takes one line; empty, or why it is bad.
std::string takeLine(std::string_view line, PointSettings& settings, std::set<std::string>& given) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "no \"=\" (a line is \"key = value\")";
  std::string key(trimmed(line.substr(0, equals)));
  std::string_view value = trimmed(line.substr(equals + 1));
  for (const Key& known : kKeys) {
    if (key != known.name) continue;
    if (!given.insert(key).second) return key + " is given twice";
    if (value.empty()) return key + " has no value";
    std::string why = known.take(value, settings);
    return why.empty() ? "" : key + " " + why;
  }
  return "unknown key \"" + key + "\"";
}

}  // namespace

std::string parsePointSettings(std::string_view text, PointSettings& settings) {
  std::set<std::string> given;
  return takeEachLine(text, [&settings, &given](std::string_view line) -> std::string {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.starts_with('#')) return "";
    return takeLine(line, settings, given);
  });
}

std::string loadPointSettings(const std::string& pointDirectory, PointSettings& settings) {
  std::string path = resolveName(pointDirectory, kPointSettingsFile);
  if (!pathExists(path)) return "";
  if (std::string open = openToOthers(path, "may hold a password"); !open.empty()) return open;
  std::string text;
  if (IoResult read = readWholeFile(path, text); !read) return ioFailure("Can not read", path, read);
  std::string why = parsePointSettings(text, settings);
  return why.empty() ? "" : path + " " + why;
}

}  // namespace mv
