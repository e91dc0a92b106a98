#include "tosser/toss/echomail_toss.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/cp437_upper_case.h"
#include "common/line_runs.h"
#include "common/text_search.h"
#include "tosser/toss/copy_to_user.h"
#include "tosser/toss/line_filter.h"
#include "tosser/toss/post_date.h"

namespace mv {
namespace {

constexpr size_t kLineCapacity = 255;

// Copies the text into the base's text blocks, completed lines through the
// filter, the added origin line where needed. The text is gathered and handed to
// the base in large pieces (the blocks come out as with one appendText per line,
// which would cost a toss of ordinary mail about a tenth more time);
// the line being read stands at the end of what is gathered, where the filter
// looks at it once it is complete. A line that reaches 255 characters is left as
// a piece of its own and goes on in the next; only its last piece counts as a
// completed line.
class EchomailText {
 public:
  EchomailText(const RunOptions& options, MessageBase& base, std::string_view addressText)
      : base_(base), filter_(options), originLine_(addedOriginLine(addressText) + "\r\n") {}

  // Characters of the current line.
  void add(std::string_view text) {
    while (!text.empty()) {
      size_t n = std::min(text.size(), kLineCapacity - (pending_ - lineStart_));
      std::memcpy(output_.data() + pending_, text.data(), n);
      pending_ += n;
      text.remove_prefix(n);
      if (pending_ - lineStart_ == kLineCapacity) startLine();
    }
  }
  void completeLine() {
    FilteredLine f = filter_.filter(std::string_view(output_.data() + lineStart_, pending_ - lineStart_));
    if (f.keep) {
      std::memcpy(output_.data() + pending_, "\r\n", 2);
      pending_ += 2;
    } else {
      pending_ = lineStart_;
    }
    if (f.originFirst) {
      char* line = output_.data() + lineStart_;
      std::memmove(line + originLine_.size(), line, pending_ - lineStart_);
      std::memcpy(line, originLine_.data(), originLine_.size());
      pending_ += originLine_.size();
    }
    startLine();
  }
  void finish() {
    completeLine();
    if (!filter_.originSeen()) {
      std::memcpy(output_.data() + pending_, originLine_.data(), originLine_.size());
      pending_ += originLine_.size();
    }
    flush();
    if (!measuring_) requireStored(base_, base_.finishText());
  }
  // True when the base ran out of text blocks for this text: the rest was only
  // counted, to tell a full base from a text that no base can hold.
  bool measuring() const { return measuring_; }
  uint64_t characters() const { return characters_; }

 private:
  // The next line or piece begins at the end, with room behind it for a whole
  // piece, a line end and an origin line.
  void startLine() {
    if (output_.size() - pending_ < kLineCapacity + 2 + originLine_.size()) flush();
    lineStart_ = pending_;
  }
  void flush() {
    characters_ += pending_;
    if (!measuring_ && !base_.appendText(std::string_view(output_.data(), pending_), false)) {
      if (base_.full() != BaseFull::kTextBlocks) requireStored(base_, false);
      measuring_ = true;
    }
    pending_ = lineStart_ = 0;
  }

  MessageBase& base_;
  LineFilter filter_;
  std::string originLine_;  // with its line end; at most 54 characters
  std::array<char, 8192> output_;
  size_t pending_ = 0;       // characters gathered
  size_t lineStart_ = 0;     // where the current line or piece begins
  uint64_t characters_ = 0;  // handed to the base (or counted) so far
  bool measuring_ = false;
};

// Reads the text up to its NUL, taking the runs of ordinary bytes between line
// ends from the reader's buffer at once.
void readText(PacketReader& reader, EchomailText& text) {
  for (;;) {
    std::string_view chunk = reader.buffered();
    size_t i = plainTextRun(chunk);
    text.add(chunk.substr(0, i));
    if (i == chunk.size()) {
      reader.skip(i);
      continue;
    }
    char c = chunk[i];
    reader.skip(i + 1);
    if (c == '\0') return;
    if (c == '\r') {
      text.completeLine();
      // A line feed after the CR is dropped like any other.
      if (i + 1 < chunk.size() && chunk[i + 1] == '\n') reader.skip(1);
    }
  }
}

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

ReceivedArea findAreaBoard(const ConfigRecord& config, PacketReader& reader) {
  ReceivedArea area;
  for (;;) {
    char c = static_cast<char>(reader.readByte());
    if (c == '\r') break;
    if (c == '\0') {
      area.endedText = true;
      break;
    }
    if (area.rawText.size() < kLineCapacity) area.rawText += c;
  }
  area.tag = upperCase(stripLeadingBlanks(area.rawText));
  area.board = boardOfTag(config, area.tag);
  area.known = !area.tag.empty() && config.area(area.board)->Tag == area.tag;
  return area;
}

void tossEchomail(TossRun& toss, MessageBase& base, const PackedMessage& message, PacketReader& reader) {
  const Run& run = toss.run;
  ReceivedArea area = findAreaBoard(run.config, reader);

  base.beginText();
  EchomailText text(run.options, base, routeAddressText(run.config, area.board));
  if (area.board == run.config.DefaultArea) text.add("AREA: " + area.rawText + "\r\n");
  if (!area.endedText) readText(reader, text);
  requireWholeMessage(reader, [&base] { base.dropText(); });
  text.finish();
  if (text.measuring()) {
    // The base refused for want of text blocks: full, or the text is larger than
    // any base can hold, which is set aside rather than stopping every toss.
    if (textBlocksFor(text.characters()) <= kMaxMessageBlocks) requireStored(base, false);
    base.dropText();
    toss.oversized.push_back("message " + std::to_string(toss.messageInPacket) + " in " +
                             upperCase(stripLeadingBlanks(area.rawText)) +
                             " is larger than a message base can hold (" + std::to_string(text.characters()) +
                             " characters)");
    return;
  }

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
  requireStored(base, base.storeMessage(header));
  ++toss.counters.echomail;
  ++toss.storedOfPacket;
  if (!area.known) ++toss.unknownAreasOfPacket[area.tag];
  showPacketLine(toss,
                 std::to_string(header.messageNumber) + " " + run.config.area(area.board)->Tag + " tossed");

  if (run.options.UserCopy) copyToUser(toss, base, message, area.rawText, header);
}

}  // namespace mv
