#include "tosser/toss/echomail_toss.h"

#include <array>
#include <string_view>

#include "common/helpers.h"
#include "common/text_search.h"
#include "tosser/toss/copy_to_user.h"
#include "tosser/toss/line_filter.h"
#include "tosser/toss/post_date.h"

namespace mv {
namespace {

constexpr size_t kLineCapacity = 255;

// The line being read: at most 255 characters; a longer line goes on in the next
// piece, and only its last piece counts as a completed line.
class LineBuffer {
 public:
  bool add(char c) {
    chars_[length_++] = c;
    return length_ == kLineCapacity;
  }
  std::string_view text() const { return std::string_view(chars_.data(), length_); }
  void clear() { length_ = 0; }

 private:
  std::array<char, kLineCapacity> chars_;
  size_t length_ = 0;
};

// Copies the text into the base's text blocks: pieces of 255 characters as they
// fill, completed lines through the filter, the added origin line where needed.
class EchomailText {
 public:
  EchomailText(TossRun& toss, MessageBase& base, std::string originLine)
      : toss_(toss), base_(base), filter_(toss.run.options), originLine_(std::move(originLine)) {}

  void add(char c) {
    if (line_.add(c)) {
      append(line_.text(), false);
      line_.clear();
    }
  }
  void add(std::string_view text) {
    for (char c : text) add(c);
  }
  void completeLine() {
    FilteredLine f = filter_.filter(line_.text());
    if (f.originFirst) append(originLine_, true);
    if (f.keep) append(line_.text(), true);
    line_.clear();
  }
  void finish() {
    completeLine();
    if (!filter_.originSeen()) append(originLine_, true);
    requireStored(toss_, base_, base_.finishText());
  }

 private:
  void append(std::string_view text, bool endOfLine) {
    requireStored(toss_, base_, base_.appendText(text, endOfLine));
  }

  TossRun& toss_;
  MessageBase& base_;
  LineFilter filter_;
  std::string originLine_;
  LineBuffer line_;
};

// The address text of the area's route; entry 0 when the area is not exported.
const std::string& routeAddressText(const ConfigRecord& config, unsigned board) {
  uint8_t route = config.area(board)->Route;
  return config.Aka[route < kAddressEntries ? route : 0].OriginText;
}

}  // namespace

unsigned boardOfTag(const ConfigRecord& config, const std::string& tag) {
  if (!tag.empty())
    for (unsigned b = 1; b <= kBoards; ++b)
      if (config.area(b)->Tag == tag) return b;
  return config.DefaultArea;
}

AreaLine findAreaBoard(const ConfigRecord& config, PacketReader& reader) {
  AreaLine area;
  for (;;) {
    char c = static_cast<char>(reader.readByte());
    if (c == '\r') break;
    if (c == '\0') {
      area.endedText = true;
      break;
    }
    if (area.rawText.size() < kLineCapacity) area.rawText += c;
  }
  area.board = boardOfTag(config, upperCase(stripLeadingBlanks(area.rawText)));
  return area;
}

void tossEchomail(TossRun& toss, MessageBase& base, const PackedMessage& message,
                  PacketReader& reader) {
  const Run& run = toss.run;
  AreaLine area = findAreaBoard(run.config, reader);
  ++toss.counters.echomail;

  base.beginText();
  EchomailText text(toss, base, addedOriginLine(routeAddressText(run.config, area.board)));
  if (area.board == run.config.DefaultArea) text.add("AREA: " + area.rawText + "\r\n");
  if (!area.endedText) {
    while (char c = static_cast<char>(reader.readByte())) {
      if (c == '\r') text.completeLine();
      else if (c != '\n') text.add(c);
    }
  }
  text.finish();

  MessageHeader header;
  header.board = static_cast<uint8_t>(area.board);
  header.whoTo = message.toUserName.substr(0, 35);
  header.whoFrom = message.fromUserName.substr(0, 35);
  header.subject = message.subject;
  PostDate posted = convertPostDate(message.dateTime, run.start);
  header.postDate = posted.date;
  header.postTime = posted.time;
  if (run.options.ImportOutgoing)
    header.messageAttributes = MessageAttribute::Local | MessageAttribute::OutgoingEcho;
  requireStored(toss, base, base.storeMessage(header));
  showLine(std::to_string(header.messageNumber) + " " + run.config.area(area.board)->Tag +
           " tossed");

  if (run.options.UserCopy) copyToUser(toss, base, message, area.rawText, header);
}

}  // namespace mv
