#include "mvbase/echomail_post.h"

#include "common/base_writer.h"
#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/toss_journal.h"
#include "mvbase/compose.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"

namespace mv {
namespace {

// Stores the message whole or not at all; its position in MSGHDR.BBS.
uint32_t storeUnderJournal(Point& point, MessageHeader& header, const std::string& text) {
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
  bool stored =
      base.appendText(text, false) && base.finishText() && base.storeMessage(header) && base.closeBase();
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

const AddressEntry& entryOfBoard(const ConfigRecord& config, unsigned board) {
  uint8_t route = config.area(board)->Route;
  return config.Aka[route < kAddressEntries ? route : 0];
}

std::string echomailText(const EchomailPost& post, const std::string& address, uint32_t serial) {
  std::string text = msgidKludge(address, serial);
  if (!post.replyMsgid.empty()) text += "\x01REPLY: " + post.replyMsgid + "\r";
  text +=
      "\x01"
      "CHRS: " +
      post.chrs + "\r";
  for (const std::string& line : post.lines) text += line + "\r";
  return text + post.tearLine + "\r" + post.originLine + "\r";
}

StoredEchomail storeEchomail(Point& point, const EchomailPost& post) {
  const AddressEntry& entry = entryOfBoard(point.config, post.board);
  StoredEchomail stored;
  MessageHeader& h = stored.header;
  h.whoFrom = post.fromName;
  h.whoTo = post.toName;
  h.subject = post.subject;
  DateTime now = localNow();
  h.postDate = basePostDate(now);
  h.postTime = basePostTime(now);
  h.board = static_cast<uint8_t>(post.board);
  h.messageAttributes = MessageAttribute::Local | MessageAttribute::OutgoingEcho;
  h.origZone = static_cast<uint8_t>(entry.Origin.zone);
  h.origNet = entry.Origin.net;
  h.origNode = entry.Origin.node;
  h.previousReply = post.answered;
  // The serial's file gets its new name on the disk with the journal's, by the
  // sync of the base directory that starts the journal, before the message is
  // stored.
  uint32_t serial = nextMsgidSerial(point.config.QbbsPath, false);
  stored.position = storeUnderJournal(point, h, echomailText(post, entry.OriginText, serial));
  return stored;
}

void finishEchomail(const Point& point, const StoredEchomail& stored, const FoundMessage* answered) {
  listInEchomailFile(point, stored.position);
  if (answered) linkReply(point, *answered, stored.header.messageNumber);
}

}  // namespace mv
