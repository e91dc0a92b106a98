// areas, list and read: what the base holds, shown in UTF-8.
#include <array>
#include <cstdio>

#include "mvbase/base_view.h"
#include "mvbase/charset.h"
#include "mvbase/commands.h"
#include "mvbase/message_text.h"
#include "mvbase/record_reader.h"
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

}  // namespace

int listAreas(Point& point) {
  openPoint(point, BaseUse::kRead);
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
  std::string shown;
  addLine(shown, "   No  " + padded("Area", 16) + " Date     Time   " + padded("From", 20) + " " +
                     padded("To", 20) + " Subject");
  forEachHeader(point, [&](const MessageHeader& h) {
    if (board != 0 && h.board != board) return;
    if (command.outgoing && !exportedByNextScan(point.config, h)) return;
    char number[16];
    std::snprintf(number, sizeof number, "%5u  ", h.messageNumber);
    std::string tag = areaTag(point.config, h.board);
    std::string marks = markNames(h.messageAttributes);
    addLine(shown, number + padded(tag.empty() ? "board " + std::to_string(h.board) : tag, 16) + " " +
                       padded(h.postDate, 8) + " " + padded(h.postTime, 5) + "  " +
                       padded(fromCp437(h.whoFrom), 20) + " " + padded(fromCp437(h.whoTo), 20) + " " +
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
  return kToolDone;
}

}  // namespace mv
