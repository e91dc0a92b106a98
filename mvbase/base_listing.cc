// areas, list and read: what the base holds, shown in UTF-8.
#include <array>
#include <cstdio>
#include <map>

#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "common/packet.h"
#include "common/text_search.h"

#include "mvbase/base_view.h"
#include "mvbase/charset.h"
#include "mvbase/commands.h"
#include "mvbase/compose.h"
#include "mvbase/last_read.h"
#include "mvbase/message_text.h"
#include "mvbase/record_reader.h"
#include "mvbase/shown_date.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

// Calls visit(header) for every header of the base, in storage order.
template <typename Visit>
void forEachHeader(const Point& point, Visit visit) {
  RecordReader headers(MessageHeader::kSize);
  requireOk(headers.open(point.base.header));
  MessageHeader header;
  for (uint32_t k = 0; k < headers.count(); ++k) {
    MessageHeader::decode(headers.record(k), header);
    visit(header);
  }
  requireOk(headers.status());
}

void addLine(std::string& shown, const std::string& line) { shown.append(line).append(1, '\n'); }

std::string routeText(const ConfigRecord& config, unsigned board) {
  uint8_t route = config.area(board)->Route;
  return route < kAddressEntries ? config.Aka[route].BossText : "-";
}

// The tag of the area line that the toss puts at the top of a message it
// stores in the default area: the first line, when it begins with "AREA:",
// without the blanks after the colon and upper-cased, as the toss compares it
// with the area table. nullopt for a message without one (written here).
std::optional<std::string> receivedTag(const File& text, const MessageHeader& h) {
  // "AREA: " and up to 255 characters of the tag reach into the second block.
  std::string start;
  requireOk(readStoredText(text, h.startBlock, std::min<uint32_t>(h.blockCount, 2), start));
  if (!start.starts_with("AREA:")) return std::nullopt;
  std::string_view line = std::string_view(start).substr(5);
  line = line.substr(0, line.find_first_of("\r\n"));
  return upperCase(stripLeadingBlanks(line));
}

bool inAreaTable(const ConfigRecord& config, const std::string& tag) {
  for (unsigned b = 1; b <= kBoards; ++b)
    if (config.area(b)->Tag == tag) return true;
  return false;
}

struct UnknownArea {
  uint32_t messages = 0;
  std::optional<WrittenAt> first, last;
};

// The messages of the default area that came with a tag the area table does
// not hold, by tag, with the dates of the first and the last written.
std::string unknownAreasListing(const Point& point) {
  unsigned board = point.config.DefaultArea;
  File text;
  if (IoResult opened = text.open(point.base.text, File::Mode::kRead); !opened)
    runtimeError(ioFailure("Can not open", point.base.text, opened));
  std::map<std::string, UnknownArea> areas;
  forEachHeader(point, [&](const MessageHeader& h) {
    if (h.board != board || h.messageAttributes & MessageAttribute::Deleted) return;
    std::optional<std::string> tag = receivedTag(text, h);
    if (!tag || (!tag->empty() && inAreaTable(point.config, *tag))) return;
    UnknownArea& area = areas[*tag];
    ++area.messages;
    if (std::optional<WrittenAt> at = baseWrittenAt(h.postDate, h.postTime)) {
      if (!area.first || *at < *area.first) area.first = at;
      if (!area.last || *at > *area.last) area.last = at;
    }
  });
  std::string tag = areaTag(point.config, board);
  std::string where = "board " + std::to_string(board) + (tag.empty() ? "" : " (" + fromCp437(tag) + ")");
  if (areas.empty()) return "No mail of unknown areas in " + where + ", the default area\n";
  std::string shown = "Unknown areas in " + where + ", the default area:\n";
  addLine(shown, padded("Area", 24) + " Messages  " + padded("First", kShownDateWidth) + "  Last");
  for (const auto& [name, area] : areas) {
    char count[16];
    std::snprintf(count, sizeof count, " %8u  ", area.messages);
    addLine(shown, padded(name.empty() ? "(no tag)" : fromCp437(name), 24) + count +
                       padded(shownDate(area.first, "-"), kShownDateWidth) + "  " +
                       shownDate(area.last, "-"));
  }
  return shown;
}

// The record of LASTREAD.BBS that is the operator's: that of the USERS.BBS
// entry of the operator's name (that of the settings, else of the system
// account), else the first.
uint32_t userRecord(const Point& point) {
  return operatorRecord(point.config.QbbsPath,
                        Cp437Composer().cutField(operatorName(point.settings), PackedMessage::kNameLength));
}

// Marks the message read in LASTREAD.BBS, as a reader does, once it was shown:
// the base is written under both locks for writing, held only for that. A
// message that a pack gave another number meanwhile is left unmarked.
void markShownRead(Point& point, const FoundMessage& shown) {
  lockPointOrFail(point, BaseUse::kWrite, true);
  requireBase(point);
  std::optional<FoundMessage> now = findMessage(point.base, shown.header.messageNumber);
  if (now && sameMessage(now->header, shown.header))
    markRead(point.config.QbbsPath, userRecord(point), shown.header.board, shown.header.messageNumber);
  releaseLock(point);
}

}  // namespace

int listAreas(Point& point, const Command& command) {
  openPoint(point, BaseUse::kRead);
  if (command.unknown) {
    showReleased(point, unknownAreasListing(point));
    return kToolDone;
  }
  std::array<uint32_t, kBoards + 1> messages{};
  std::array<uint16_t, kBoards + 1> highest{};
  forEachHeader(point, [&](const MessageHeader& h) {
    if (h.messageAttributes & MessageAttribute::Deleted || !point.config.area(h.board)) return;
    ++messages[h.board];
    highest[h.board] = std::max(highest[h.board], h.messageNumber);
  });
  std::string shown;
  addLine(shown, "Board  " + padded("Area", 24) + " " + padded("Route", 16) + " Messages  Highest");
  for (unsigned b = 1; b <= kBoards; ++b) {
    std::string tag = areaTag(point.config, b);
    if (tag.empty() && messages[b] == 0) continue;
    char counts[32];
    std::snprintf(counts, sizeof counts, " %8u  %7u", messages[b], highest[b]);
    char board[8];
    std::snprintf(board, sizeof board, "%5u  ", b);
    addLine(shown, board + padded(tag.empty() ? "-" : tag, 24) + " " +
                       padded(routeText(point.config, b), 16) + counts);
  }
  showReleased(point, shown);
  return kToolDone;
}

int listMessages(Point& point, const Command& command) {
  unsigned board = command.area.empty() ? 0 : boardOfArea(point.config, command.area);
  openPoint(point, BaseUse::kRead);
  std::array<uint16_t, kBoards> lastRead{};
  if (command.unread) lastRead = readLastRead(point.config.QbbsPath, userRecord(point));
  std::string shown;
  addLine(shown, "   No  " + padded("Area", 16) + " " + padded("Date", kShownDateWidth) + "  " +
                     padded("From", 20) + " " + padded("To", 20) + " Subject");
  forEachHeader(point, [&](const MessageHeader& h) {
    if (board != 0 && h.board != board) return;
    if (command.outgoing && !exportedByNextScan(point.config, h)) return;
    if (command.unread && (h.messageAttributes & MessageAttribute::Deleted || !point.config.area(h.board) ||
                           h.messageNumber <= lastRead[h.board - 1]))
      return;
    char number[16];
    std::snprintf(number, sizeof number, "%5u  ", h.messageNumber);
    std::string tag = areaTag(point.config, h.board);
    std::string marks = markNames(h.messageAttributes);
    addLine(shown, number + padded(tag.empty() ? "board " + std::to_string(h.board) : tag, 16) + " " +
                       padded(shownDate(baseWrittenAt(h.postDate, h.postTime),
                                        fromCp437(h.postDate + " " + h.postTime)),
                              kShownDateWidth) +
                       "  " + padded(fromCp437(h.whoFrom), 20) + " " + padded(fromCp437(h.whoTo), 20) + " " +
                       fromCp437(h.subject) + (marks.empty() ? "" : "  [" + marks + "]"));
  });
  showReleased(point, shown);
  return kToolDone;
}

int readMessage(Point& point, const Command& command) {
  openPoint(point, BaseUse::kRead);
  std::optional<FoundMessage> found = findMessage(point.base, command.number);
  if (!found) runtimeError("there is no message " + std::to_string(command.number) + " in the base");
  const MessageHeader& h = found->header;
  std::vector<std::string> lines = textLines(messageText(point.base, h));
  std::string charset = textCharset(lines);
  std::string tag = areaTag(point.config, h.board);
  std::string head = "Message:  " + std::to_string(h.messageNumber) + " in " +
                     (tag.empty() ? "no area" : tag) + " (board " + std::to_string(h.board) + ")\n";
  head += "From:     " + toUtf8(h.whoFrom, charset) + "\n";
  head += "To:       " + toUtf8(h.whoTo, charset) + "\n";
  head += "Subject:  " + toUtf8(h.subject, charset) + "\n";
  head += "Date:     " + h.postDate + " " + h.postTime + "\n";
  if (std::string marks = markNames(h.messageAttributes); !marks.empty()) head += "Marks:    " + marks + "\n";
  if (h.previousReply != 0) head += "Reply to: " + std::to_string(h.previousReply) + "\n";
  if (h.nextReply != 0) head += "Replies:  " + std::to_string(h.nextReply) + "\n";
  showReleased(point, head + "\n" + displayText(lines, command.kludges));
  markShownRead(point, *found);
  return kToolDone;
}

}  // namespace mv
