#include "tosser/scan/export_message.h"

#include <algorithm>

#include "common/date_names.h"
#include "common/line_runs.h"
#include "common/packet.h"
#include "common/text_search.h"
#include "tosser/scan/route_packet.h"

namespace mv {
namespace {

constexpr char kCR = '\r';
// Long lines go into the packet in pieces of this many characters.
constexpr size_t kPieceLength = 200;

// The packed-message header and the area line, appended where they go. The
// packed message is the scan's own, whose strings keep their storage.
void appendPackedHeader(Scan& scan, std::string& out, const AddressEntry& entry, const MessageHeader& header,
                        std::string_view tag) {
  PackedMessage& message = scan.packedMessage;
  message.origNode = entry.Origin.node;
  message.destNode = entry.Boss.node;
  message.origNet = entry.Origin.net;
  message.destNet = entry.Boss.net;
  message.dateTime.clear();
  appendFidoDate(message.dateTime, header, scan.run.start.month);
  message.toUserName = header.whoTo;
  message.fromUserName = header.whoFrom;
  message.subject = header.subject;
  message.appendTo(out);
  out += "AREA:";
  out += tag;
  out += "\r\n";
}

// Copies a message text line by line into the packet. Line feeds are dropped:
// every line ends with the CR LF written for its CR, and a last line without CR
// gets one too, so that the lines the scan adds after the text stand on lines
// of their own. A line longer than a piece goes out in pieces of 200
// characters; only its last piece is filtered. A line that the filter looks at
// is gathered in the scan's outgoing bytes, filtered there and then written;
// any other goes straight from the text into the packet.
class TextCopy {
 public:
  TextCopy(Scan& scan, RoutePacket& packet)
      : scan_(scan), packet_(packet), line_(scan.outgoing), retear_(scan.run.options.Retear) {
    line_.clear();
  }

  // Copies characters of the text; false when a NUL among them ended it.
  bool copy(std::string_view chars) {
    const char* p = chars.data();
    const char* end = p + chars.size();
    while (p != end) {
      size_t run = plainTextRun(std::string_view(p, static_cast<size_t>(end - p)));
      const char* stop = p + run;
      if (end - stop >= 2 && stop[0] == kCR && stop[1] == '\n' && line_.size() + run < kPieceLength) {
        // The usual line: stored with the CR LF that the packet has as well.
        lineEnded(std::string_view(p, run + 2));
        p = stop + 2;
        continue;
      }
      append(p, run);
      p += run;
      if (p == end) return true;
      char c = *p++;
      if (c == '\0') return false;
      if (c == kCR) {
        lineEnded("\r\n");
        // The stored line end is CR LF; its LF is dropped like any other.
        if (p != end && *p == '\n') ++p;
      }
    }
    return true;
  }

  // Ends the last line when it had no CR; true when an origin line was among
  // the lines.
  bool finish() {
    if (lineOpen_) lineEnded("\r\n");
    return originSeen_;
  }

 private:
  void append(const char* chars, size_t count) {
    if (count != 0) lineOpen_ = true;
    while (count != 0) {
      size_t piece = std::min(count, kPieceLength - line_.size());
      line_.append(chars, piece);
      chars += piece;
      count -= piece;
      if (line_.size() == kPieceLength) endPiece();
    }
  }

  // The line or its last piece ends with `rest`, which holds its CR LF.
  void lineEnded(std::string_view rest) {
    lineOpen_ = false;
    // Without /RE only an origin line, which begins with a blank, is of interest.
    bool filtered = retear_ || (line_.empty() ? rest[0] : line_[0]) == ' ';
    if (!filtered && line_.empty()) {
      writePacketText(scan_, packet_, rest);
      return;
    }
    line_.append(rest);
    if (filtered) filterExportLine(scan_.run, line_, 0, originSeen_);
    endPiece();
  }

  // What the line holds is final.
  void endPiece() {
    writePacketText(scan_, packet_, line_);
    line_.clear();
  }

  Scan& scan_;
  RoutePacket& packet_;
  std::string& line_;  // the line or piece being built, when it is not written straight away
  bool retear_;
  bool lineOpen_ = false;  // characters of a line stand behind the last line end
  bool originSeen_ = false;
};

bool copyText(Scan& scan, RoutePacket& packet, const MessageHeader& header) {
  TextReader reader(scan.base, header);
  TextCopy text(scan, packet);
  for (;;) {
    std::string_view chars = reader.readTextChars();
    if (chars.empty() || !text.copy(chars)) break;
  }
  return text.finish();
}

// Why the text cannot be read whole when its blocks do not all lie in
// MSGTXT.BBS as the scan found it; empty when they do.
std::string blocksPastTheEnd(const Scan& scan, const MessageHeader& header) {
  uint32_t end = uint32_t{header.startBlock} + header.blockCount;
  if (header.blockCount == 0 || end <= scan.base.textBlockCount()) return "";
  return "its text blocks " + std::to_string(header.startBlock) + " to " + std::to_string(end - 1) +
         " lie past the end of " + scan.run.baseFiles.text + " (" +
         std::to_string(scan.base.textBlockCount()) + " blocks)";
}

// A message whose text cannot be read whole does not go out: it keeps its
// export mark, so that it goes with a scan after the base is repaired.
void keepMarked(Scan& scan, const MessageHeader& header, const AreaEntry& area, const std::string& reason) {
  showAndLog(scan.run, "Msg #" + std::to_string(header.messageNumber) + " board " +
                           std::to_string(header.board) + " " + area.Tag +
                           " not exported, still marked outgoing: " + reason);
}

}  // namespace

TextReader::TextReader(ScanBase& base, const MessageHeader& header)
    : base_(base),
      nextBlock_(header.startBlock),
      endBlock_(uint32_t{header.startBlock} + header.blockCount) {}

std::string_view TextReader::readTextChars() {
  for (;;) {
    if (blocksLeft_ == 0) {
      if (nextBlock_ == endBlock_) return {};
      blocksLeft_ = std::min(endBlock_ - nextBlock_, ScanBase::kTextReadBlocks);
      block_ = base_.readTextBlocks(nextBlock_, blocksLeft_);
      nextBlock_ += blocksLeft_;
      // The blocks come straight from the file's pages: ask for all their cache
      // lines at once rather than waiting for each in turn.
      for (size_t at = 0; at < size_t{blocksLeft_} * TextBlock::kSize; at += 64)
        __builtin_prefetch(block_ + at);
    }
    const uint8_t* block = block_;
    block_ += TextBlock::kSize;
    --blocksLeft_;
    if (block[0] != 0) return {reinterpret_cast<const char*>(block) + 1, block[0]};
  }
}

void appendFidoDate(std::string& out, const MessageHeader& header, int fallbackMonth) {
  std::string_view date = header.postDate;
  auto part = [date](size_t from) { return from < date.size() ? date.substr(from, 2) : std::string_view(); };
  int month = 0;
  std::string_view monthDigits = part(0);
  if (monthDigits.size() == 2 && monthDigits[0] >= '0' && monthDigits[0] <= '9' && monthDigits[1] >= '0' &&
      monthDigits[1] <= '9')
    month = (monthDigits[0] - '0') * 10 + (monthDigits[1] - '0');
  if (month < 1 || month > 12) month = fallbackMonth;
  out += part(3);
  out += ' ';
  out += kMonthNames[month - 1];
  out += ' ';
  out += part(6);
  out += "  ";
  out += header.postTime;
  out += ":00";
}

std::string fidoDate(const MessageHeader& header, int fallbackMonth) {
  std::string text;
  appendFidoDate(text, header, fallbackMonth);
  return text;
}

void filterExportLine(const Run& run, std::string& bytes, size_t lineStart, bool& originSeen) {
  std::string_view line = std::string_view(bytes).substr(lineStart);
  if (beginsWith(line, " * Origin:")) originSeen = true;
  if (!run.options.Retear) return;
  // A filtered line holds at most 199 characters and its CR LF, and a tear line at
  // most 36, so the result stays well within the 255 characters of a line.
  for (const TearlinePair& pair : run.config.Tearlines) {
    if (beginsWith(line, pair.OldTear)) {
      bytes.replace(lineStart, pair.OldTear.size(), pair.NewTear);
      return;
    }
  }
}

bool exportMessage(Scan& scan, const MessageHeader& header) {
  Run& run = scan.run;
  const AreaEntry& area = *run.config.area(header.board);
  int route = area.Route;
  const AddressEntry& entry = run.config.Aka[route];
  std::string number = std::to_string(header.messageNumber);
  if (std::string missing = blocksPastTheEnd(scan, header); !missing.empty()) {
    keepMarked(scan, header, area, missing);
    return false;
  }
  RoutePacket& packet = routePacket(scan, route);
  if (TextReader(scan.base, header).empty()) {
    showLine(number + " Empty Message Error, no forwarding");
    logLine(run, "Msg #" + number + " empty, huh ??");
    return true;
  }
  uint64_t start = packet.length();
  scan.outgoing.clear();
  appendPackedHeader(scan, scan.outgoing, entry, header, area.Tag);
  writePacketText(scan, packet, scan.outgoing);
  bool originSeen = copyText(scan, packet, header);
  if (Status failure = scan.base.takeTextFailure(); !failure.ok()) {
    cutRoutePacket(scan, packet, start);
    keepMarked(scan, header, area, failure.message());
    return false;
  }
  std::string& line = scan.screenLine;
  line.assign(number).append("  ").append(area.Tag).append("  forwarded");
  ++scan.counters.exported;
  if (!originSeen) {
    writePacketText(scan, packet, " * Origin: added by Merivond at " + entry.OriginText + "\r\n");
    line.append(", added Originline");
    logLine(run, "Msg #" + number + " without Origin line");
  }
  showLine(line);
  writePacketText(scan, packet, packet.closingLines());
  return true;
}

}  // namespace mv
