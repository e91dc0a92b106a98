// post: a new echomail message stored as a BBS stores one, for merivond S to
// export. The message goes into the base under the journal the toss uses, so
// that a run killed at any moment leaves it whole or not at all; ECHOMAIL.BBS
// and the reply link of the message answered follow once it is stored.
#include <cstdio>

#include "common/byte_order.h"
#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "common/packet.h"
#include "common/recovery_steps.h"
#include "common/toss_journal.h"
#include "mvbase/base_view.h"
#include "mvbase/charset.h"
#include "mvbase/commands.h"
#include "mvbase/compose.h"
#include "mvbase/editor.h"
#include "mvbase/message_text.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

constexpr size_t kOriginLineLength = 79;  // the most an origin line may hold

// The address entry a board's messages go out through: its route, entry 0 for
// an area that is not exported.
const AddressEntry& entryOfBoard(const ConfigRecord& config, unsigned board) {
  uint8_t route = config.area(board)->Route;
  return config.Aka[route < kAddressEntries ? route : 0];
}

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

struct Post {
  MessageHeader header;
  std::string text;
};

std::string composeText(const std::vector<std::string>& lines, const std::string& address, uint32_t serial,
                        const std::string& replyTo, const std::string& tearLine,
                        const std::string& originLine) {
  std::string text = msgidKludge(address, serial);
  if (!replyTo.empty()) text += "\x01REPLY: " + replyTo + "\r";
  text +=
      "\x01"
      "CHRS: CP437 2\r";
  for (const std::string& line : lines) text += line + "\r";
  return text + tearLine + "\r" + originLine + "\r";
}

// Stores the post whole or not at all; its position in MSGHDR.BBS.
uint32_t storeUnderJournal(Point& point, Post& post) {
  MessageBase base;
  switch (base.openBase(point.base)) {
    case BaseOpenStatus::kOpened: break;
    case BaseOpenStatus::kCountsDisagree:
      runtimeError(
          "the record counts of MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS disagree; mvbase rebuild repairs "
          "that");
    case BaseOpenStatus::kCannotOpen: runtimeError("the base files can not be opened for writing");
    case BaseOpenStatus::kReadError: requireOk(base.status());
  }
  // What a reader wrote before is on the disk before the journal names its sizes.
  if (!base.syncFiles()) requireOk(base.status());
  TossJournal start;
  start.base = point.base;
  start.cut = base.cut();
  std::string journalPath = tossJournalPath(point.config.QbbsPath);
  TossJournalWriter journal;
  if (IoResult begun = journal.begin(journalPath, start); !begun) {
    static_cast<void>(journal.close());
    Status left = removeJournal(journalPath);
    runtimeError(ioFailure("Write error on", journalPath, begun) + (left.ok() ? "" : "; " + left.message()));
  }
  uint32_t position = base.headerCount();
  base.beginText();
  bool stored = base.appendText(post.text, false) && base.finishText() && base.storeMessage(post.header) &&
                base.closeBase();
  IoResult committed = stored ? journal.commit() : IoResult();
  if (!stored || !committed) {
    std::string why = stored ? ioFailure("Write error on", journalPath, committed) : base.status().message();
    if (base.full() != BaseFull::kNo) why += " (" + baseFullAdvice(base.full()) + ")";
    base.abandon();
    std::vector<RestoredPacket> none;
    Status left = takeBackGroup(start, point.config.NetmailPath, none);
    static_cast<void>(journal.close());
    if (left.ok()) left = removeJournal(journalPath);
    runtimeError(why + "; nothing was posted" + (left.ok() ? "" : " (" + left.message() + ")"));
  }
  if (IoResult closed = journal.close(); !closed)
    runtimeError(ioFailure("Write error on", journalPath, closed));
  // Committed: a journal that a power cut brings back is cleared by the next
  // run, which finds the message stored whole; its removal need not reach the
  // disk now.
  requireOk(removeIfThere(journalPath));
  return position;
}

// ECHOMAIL.BBS lists the messages entered in echomail boards, as QuickBBS-style
// BBSes write it: one little-endian word per message, its record position in
// MSGHDR.BBS. Not synced: the scan finds what to export by the marks in the
// headers, not by this list, which it only removes; a word that a power cut
// takes away loses no message.
void listInEchomailFile(const Point& point, uint32_t position) {
  if (position > 0xFFFF) return;
  uint8_t word[2];
  putWord(word, static_cast<uint16_t>(position));
  File file;
  IoResult written = file.open(point.base.echomail, File::Mode::kAppend);
  if (written) written = file.write(word, sizeof word);
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written)
    runtimeError("the message is stored, but " + ioFailure("Write error on", point.base.echomail, written));
}

// The answered message gets the new one as its first reply, unless it has one.
void linkReply(const Point& point, const FoundMessage& original, uint16_t reply) {
  File file;
  uint8_t bytes[MessageHeader::kSize];
  size_t got = 0;
  IoResult done = file.open(point.base.header, File::Mode::kReadWrite);
  int64_t at = int64_t{original.position} * static_cast<int64_t>(MessageHeader::kSize);
  if (done) done = file.readAt(at, bytes, sizeof bytes, got);
  if (!done || got != sizeof bytes || getWord(bytes) != original.header.messageNumber ||
      getWord(bytes + 4) != 0)
    return;
  putWord(bytes + 4, reply);
  done = file.writeAt(at, bytes, sizeof bytes);
  if (done) done = file.sync();
  if (IoResult closed = file.close(); done && !closed) done = closed;
  if (!done)
    runtimeError("the message is stored, but " + ioFailure("Write error on", point.base.header, done));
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
  Post post;
  MessageHeader& h = post.header;
  h.whoTo = command.to                         ? cp437.field(*command.to, PackedMessage::kNameLength, "--to")
            : original->header.whoFrom.empty() ? "All"
                                               : original->header.whoFrom;
  h.subject = command.subject ? cp437.field(*command.subject, PackedMessage::kSubjectLength, "--subject")
                              : replySubject(original->header.subject);
  h.whoFrom = command.from ? cp437.field(*command.from, PackedMessage::kNameLength, "--from")
                           : cp437.cutField(operatorName(point.settings), PackedMessage::kNameLength);
  std::string originLine =
      " * Origin: " + cp437.cutField(command.origin.value_or(point.settings.origin), 255) + " (" +
      entry.OriginText + ")";
  if (originLine.size() > kOriginLineLength) {
    std::string why = " is too long: the origin line would have " + std::to_string(originLine.size()) +
                      " characters, " + std::to_string(kOriginLineLength) + " at most";
    if (command.origin) usageError("--origin" + why);
    configError("the origin of " + std::string(kPointSettingsFile) + why);
  }
  std::string tearLine = "--- " + cp437.cutField(point.settings.tearLine, 255);
  MessageInput input(command.file,
                     original ? quotedOriginal(*original, originalLines) : std::vector<std::string>(),
                     {"Area:     " + fromCp437(areaTag(point.config, board)),
                      "To:       " + fromCp437(h.whoTo), "Subject:  " + fromCp437(h.subject)});
  std::vector<std::string> lines = cp437.textLines(input.text());
  openPoint(point, BaseUse::kWrite);
  if (original) original = findAgain(point, *original);
  std::string replyTo =
      original ? kludgeValue(textLines(messageText(point.base, original->header)), "MSGID") : std::string();

  DateTime now = localNow();
  h.postDate = basePostDate(now);
  h.postTime = basePostTime(now);
  h.board = static_cast<uint8_t>(board);
  h.messageAttributes = MessageAttribute::Local | MessageAttribute::OutgoingEcho;
  h.origZone = static_cast<uint8_t>(entry.Origin.zone);
  h.origNet = entry.Origin.net;
  h.origNode = entry.Origin.node;
  if (original) h.previousReply = original->header.messageNumber;
  // The serial's file gets its new name on the disk with the journal's, by the
  // sync of the base directory that starts the journal, before the message is
  // stored.
  uint32_t serial = nextMsgidSerial(point.config.QbbsPath, false);
  post.text = composeText(lines, entry.OriginText, serial, replyTo, tearLine, originLine);

  uint32_t position = storeUnderJournal(point, post);
  input.stored();
  listInEchomailFile(point, position);
  if (original) linkReply(point, *original, h.messageNumber);
  releaseLock(point);
  cp437.warn();
  std::printf("Message %u posted in %s%s\n", h.messageNumber, areaTag(point.config, board).c_str(),
              exportedByNextScan(point.config, h) ? ", merivond S exports it" : ", which is not exported");
  return kToolDone;
}

}  // namespace mv
