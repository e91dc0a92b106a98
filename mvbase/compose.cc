/*
 * Builds the parts of a new message: code page 437 fields and lines from UTF-8 input, date
 * strings, and the MSGID line with its serial. A Cp437Composer passes the same replaced_ to each
 * conversion, so warn belongs after the last one. The serial file in the base directory is the
 * only state kept between runs.
 */
#include "mvbase/compose.h"

#include <cstdio>
#include <ctime>

#include "common/byte_order.h"
#include "common/cp437_upper_case.h"
#include "common/date_names.h"
#include "common/io_error.h"
#include "common/packet.h"
#include "common/replace_journal.h"
#include "common/two_digits.h"
#include "mvbase/charset.h"
#include "mvbase/message_text.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"
#include "platform/user_account.h"

namespace mv {
namespace {

constexpr char kSerialFile[] = "mvbase.msgid";

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::string Cp437Composer::convert(const std::string& utf8) {
  std::optional<std::string> text = utf8ToCp437(utf8, replaced_);
  if (!text)
    runtimeError(
        "iconv can not convert UTF-8 to CP437 (glibc's gconv module for code page 437 is missing or can "
        "not be loaded); nothing was written");
  return *text;
}

std::string Cp437Composer::field(const std::string& utf8, size_t limit, const char* what) {
  std::string text = convert(utf8);
  // Measured after conversion, so "é" counts as one character although it has two bytes in UTF-8.
  // Text that is too long ends the run here, while cutField shortens it.
  if (text.size() > limit)
    usageError(std::string(what) + " has " + std::to_string(text.size()) + " characters, " +
               std::to_string(limit) + " at most");
  return text;
}

std::string Cp437Composer::cutField(const std::string& utf8, size_t limit) {
  return convert(utf8).substr(0, limit);
}

std::vector<std::string> Cp437Composer::textLines(const std::string& utf8) {
  // The mv:: reaches the free function; the bare name would mean this member.
  std::vector<std::string> lines = mv::textLines(convert(utf8));
  bool empty = true;
  // Lines of blanks and tabs count as empty, and so does a text without lines, since `empty` then
  // stays true.
  for (const std::string& line : lines) empty = empty && blank(line);
  if (empty) usageError("the message text is empty; nothing was written");
  return lines;
}

void Cp437Composer::warn() const {
  if (replaced_ != 0)
    std::fprintf(stderr, "mvbase: warning: %zu character%s without a code page 437 form written as \"?\"\n",
                 replaced_, replaced_ == 1 ? "" : "s");
}

std::string readInputText(const std::string& file) {
  std::string path = file.empty() ? "/dev/stdin" : file;
  std::string text;
  if (IoResult read = readWholeFile(path, text); !read) runtimeError(ioFailure("Can not read", path, read));
  return text;
}

std::string replySubject(const std::string& subject) {
  // "re: x" is kept as it is, so answers to answers do not pile up prefixes. The cut is needed
  // because "Re: " adds four characters to a subject that may already be full.
  return (upperCase(subject.substr(0, 3)) == "RE:" ? subject : "Re: " + subject)
      .substr(0, PackedMessage::kSubjectLength);
}

std::string operatorName(const PointSettings& settings) {
  if (!settings.name.empty()) return settings.name;
  UserAccount account = currentUserAccount();
  // An account's full name can be missing or all blanks; the login name then takes its place.
  if (!blank(account.fullName)) return account.fullName;
  if (account.login) return *account.login;
  return "Sysop";
}

std::string basePostDate(const DateTime& when) {
  // The month comes first: 5 March 2024 gives "03-05-24".
  return twoDigits(static_cast<uint16_t>(when.month)) + "-" + twoDigits(static_cast<uint16_t>(when.day)) +
         "-" + twoDigits(static_cast<uint16_t>(when.year % 100));
}

std::string basePostTime(const DateTime& when) {
  return twoDigits(static_cast<uint16_t>(when.hour)) + ":" + twoDigits(static_cast<uint16_t>(when.minute));
}

std::string fidoDateTime(const DateTime& when) {
  // The day comes first here, with two blanks before the time: "05 Mar 24  07:08:09". Months count
  // from 1, the name table from 0.
  return twoDigits(static_cast<uint16_t>(when.day)) + " " + kMonthNames[when.month - 1] + " " +
         twoDigits(static_cast<uint16_t>(when.year % 100)) + "  " +
         twoDigits(static_cast<uint16_t>(when.hour)) + ":" + twoDigits(static_cast<uint16_t>(when.minute)) +
         ":" + twoDigits(static_cast<uint16_t>(when.second));
}

uint32_t nextMsgidSerial(const std::string& baseDirectory, bool syncName) {
  std::string path = joinPath(baseDirectory, kSerialFile);
  std::string stored;
  uint32_t last = 0;
  // A file that is missing, unreadable or not four bytes long leaves `last` at 0, and the clock
  // alone decides.
  if (IoResult read = readWholeFile(path, stored); read && stored.size() == 4)
    last = getDword(reinterpret_cast<const uint8_t*>(stored.data()));
  // Two posts within one second still differ: if the first got 1000, the second gets 1001. A clock
  // set back does not repeat serials either, as the stored one leads.
  uint32_t serial = std::max(last + 1, static_cast<uint32_t>(std::time(nullptr)));
  uint8_t bytes[4];
  putDword(bytes, serial);
  // A new file renamed over the old one: a serial is never lost half-written.
  std::string replacement = replacementPath(path);
  IoResult written =
      writeWholeFile(replacement, std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
  if (!written) runtimeError(ioFailure("Write error on", replacement, written));
  if (IoResult renamed = renameFile(replacement, path); !renamed)
    runtimeError(renameFailure(replacement, path, renamed));
  // The rename may be undone by a crash until the directory is synced; a caller passing false
  // accepts that or syncs later.
  if (!syncName) return serial;
  if (IoResult synced = syncDirectory(baseDirectory); !synced)
    runtimeError(ioFailure("Can not write directory", baseDirectory, synced));
  return serial;
}

std::string msgidKludge(const std::string& address, uint32_t serial) {
  char text[16];
  // Pads to eight digits, so 0x1a2b becomes "00001a2b"; with the terminator that fits the buffer.
  std::snprintf(text, sizeof text, "%08x", serial);
  return "\x01MSGID: " + address + " " + text + "\r";
}

}  // namespace mv
