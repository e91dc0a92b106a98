// post: a new echomail message written by the user, stored as a BBS stores
// one (mvbase/echomail_post.h) for merivond S to export.
#include <cstdio>

#include "common/packet.h"
#include "mvbase/base_view.h"
#include "mvbase/charset.h"
#include "mvbase/commands.h"
#include "mvbase/compose.h"
#include "mvbase/echomail_post.h"
#include "mvbase/editor.h"
#include "mvbase/message_text.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

constexpr size_t kOriginLineLength = 79;  // the most an origin line may hold

// The message that `reply` names, nullopt when there is none to answer; a
// number that no message carries is refused.
std::optional<FoundMessage> findOriginal(const Point& point, std::optional<uint16_t> reply) {
  if (!reply) return std::nullopt;
  std::optional<FoundMessage> original = findMessage(point.base, *reply);
  if (!original) usageError("there is no message " + std::to_string(*reply) + " to reply to");
  return original;
}

// The answered message once the lock is taken again: a pack in the meantime
// may have given its number to another message, which is not answered.
FoundMessage findAgain(const Point& point, const FoundMessage& seen) {
  std::optional<FoundMessage> now = findMessage(point.base, seen.header.messageNumber);
  if (!now || !sameMessage(now->header, seen.header))
    runtimeError("message " + std::to_string(seen.header.messageNumber) +
                 " changed while the text was read (the base was packed); nothing was written");
  return *now;
}

// The answered message's text quoted, in UTF-8, for the editor's template.
std::vector<std::string> quotedOriginal(const FoundMessage& original, const std::vector<std::string>& lines) {
  std::string charset = textCharset(lines);
  std::vector<std::string> utf8;
  for (const std::string& line : lines) utf8.push_back(toUtf8(line, charset));
  return quotedLines(utf8, toUtf8(original.header.whoFrom, charset));
}

}  // namespace

int postMessage(Point& point, const Command& command) {
  // The text may be typed in, and the lock, which a toss would wait for, is
  // taken once it is there. The base and the answered message are looked at
  // before, so that a wrong number is refused before anything is typed.
  openPoint(point, BaseUse::kRead);
  std::optional<FoundMessage> original = findOriginal(point, command.reply);
  std::vector<std::string> originalLines =
      original ? textLines(messageText(point.base, original->header)) : std::vector<std::string>();
  releaseLock(point);
  unsigned board = command.area.empty() ? original->header.board : boardOfArea(point.config, command.area);
  if (!point.config.area(board))
    usageError("message " + std::to_string(original->header.messageNumber) + " is in board " +
               std::to_string(board) + ", which is in no area; give --area TAG");
  const AddressEntry& entry = entryOfBoard(point.config, board);
  Cp437Composer cp437;
  EchomailPost post;
  post.board = board;
  post.toName = command.to ? cp437.field(*command.to, PackedMessage::kNameLength, "--to")
                : original->header.whoFrom.empty() ? "All"
                                                   : original->header.whoFrom;
  post.subject = command.subject ? cp437.field(*command.subject, PackedMessage::kSubjectLength, "--subject")
                                 : replySubject(original->header.subject);
  post.fromName = command.from ? cp437.field(*command.from, PackedMessage::kNameLength, "--from")
                               : cp437.cutField(operatorName(point.settings), PackedMessage::kNameLength);
  post.originLine = " * Origin: " + cp437.cutField(command.origin.value_or(point.settings.origin), 255) +
                    " (" + entry.OriginText + ")";
  if (post.originLine.size() > kOriginLineLength) {
    std::string why = " is too long: the origin line would have " + std::to_string(post.originLine.size()) +
                      " characters, " + std::to_string(kOriginLineLength) + " at most";
    if (command.origin) usageError("--origin" + why);
    configError("the origin of " + std::string(kPointSettingsFile) + why);
  }
  post.tearLine = "--- " + cp437.cutField(point.settings.tearLine, 255);
  MessageInput input(command.file,
                     original ? quotedOriginal(*original, originalLines) : std::vector<std::string>(),
                     {"Area:     " + fromCp437(areaTag(point.config, board)),
                      "To:       " + fromCp437(post.toName), "Subject:  " + fromCp437(post.subject)});
  post.lines = cp437.textLines(input.text());
  openPoint(point, BaseUse::kWrite);
  if (original) {
    original = findAgain(point, *original);
    post.replyMsgid = kludgeValue(textLines(messageText(point.base, original->header)), "MSGID");
    post.answered = original->header.messageNumber;
  }
  StoredEchomail stored = storeEchomail(point, post);
  input.stored();
  finishEchomail(point, stored, original ? &*original : nullptr);
  releaseLock(point);
  cp437.warn();
  std::printf("Message %u posted in %s%s\n", stored.header.messageNumber,
              areaTag(point.config, board).c_str(),
              exportedByNextScan(point.config, stored.header) ? ", merivond S exports it"
                                                              : ", which is not exported");
  return kToolDone;
}

}  // namespace mv
