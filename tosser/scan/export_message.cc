#include "tosser/scan/export_message.h"

#include <algorithm>

#include "common/helpers.h"
#include "common/packet.h"
#include "common/text_search.h"
#include "tosser/scan/route_packet.h"

namespace mv {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kKludge = '\x01';
// Long lines go into the packet in pieces of this many characters.
constexpr size_t kPieceLength = 200;

// The packed-message header and the area line.
std::string packedHeader(const AddressEntry& entry, const MessageHeader& header,
                         const std::string& tag, int fallbackMonth) {
  PackedMessage message;
  message.origNode = entry.Origin.node;
  message.destNode = entry.Boss.node;
  message.origNet = entry.Origin.net;
  message.destNet = entry.Boss.net;
  message.dateTime = fidoDate(header, fallbackMonth);
  message.toUserName = header.whoTo;
  message.fromUserName = header.whoFrom;
  message.subject = header.subject;
  return message.encode() + "AREA:" + tag + "\r\n";
}

// The number of characters before the first CR, LF or NUL.
size_t plainRun(std::string_view chars) {
  size_t i = 0;
  while (i < chars.size() && (static_cast<unsigned char>(chars[i]) > kCR ||
                              (chars[i] != kCR && chars[i] != kLF && chars[i] != '\0')))
    ++i;
  return i;
}

// Copies a message text line by line into the packet. Line feeds are dropped:
// every line ends with the CR LF written for its CR. A line longer than a piece
// goes out in pieces of 200 characters; only its last piece is filtered.
class TextCopy {
 public:
  TextCopy(Scan& scan, int route) : scan_(scan), route_(route) {}

  // Copies characters of the text; false when a NUL among them ended it.
  bool copy(std::string_view chars) {
    while (!chars.empty()) {
      size_t run = plainRun(chars);
      append(chars.substr(0, run));
      if (run == chars.size()) return true;
      char c = chars[run];
      chars.remove_prefix(run + 1);
      if (c == '\0') return false;
      if (c == kCR) {
        buffer_ += "\r\n";
        writeLine();
      }
    }
    return true;
  }

  // Writes the last line, also when it had no CR; true when an origin line was
  // among the lines.
  bool finish() {
    writeLine();
    return originSeen_;
  }

 private:
  void append(std::string_view chars) {
    while (!chars.empty()) {
      size_t piece = std::min(chars.size(), kPieceLength - buffer_.size());
      buffer_.append(chars.substr(0, piece));
      chars.remove_prefix(piece);
      if (buffer_.size() == kPieceLength) writePacketText(scan_, route_, buffer_);
    }
  }

  void writeLine() {
    filterExportLine(scan_.run, buffer_, originSeen_);
    writePacketText(scan_, route_, buffer_);
  }

  Scan& scan_;
  int route_;
  std::string buffer_;
  bool originSeen_ = false;
};

bool copyText(Scan& scan, int route, const MessageHeader& header) {
  TextReader reader(scan.base, header);
  TextCopy text(scan, route);
  for (;;) {
    std::string_view chars = reader.readTextChars();
    if (chars.empty() || !text.copy(chars)) break;
  }
  return text.finish();
}

std::string closingLines(const AddressEntry& entry) {
  std::string seenBy = "SEEN-BY: " + std::to_string(entry.Boss.net) + "/" + std::to_string(entry.Boss.node);
  std::string path;
  if (entry.FourD) {
    // The address without its zone: "2:250/12.7" gives "250/12.7".
    size_t colon = entry.OriginText.find(':');
    path = entry.OriginText.substr(colon == std::string::npos ? 0 : colon + 1, 15);
  } else {
    seenBy += " " + entry.OriginText;
    path = entry.OriginText;
  }
  return seenBy + "\r\n" + kKludge + "PATH: " + path + "\r\n" + '\0';
}

}  // namespace

TextReader::TextReader(const ScanBase& base, const MessageHeader& header)
    : base_(base), nextBlock_(header.startBlock), endBlock_(uint32_t{header.startBlock} + header.blockCount) {}

std::string_view TextReader::readTextChars() {
  while (position_ == block_.length) {
    if (nextBlock_ == endBlock_) return {};
    block_ = base_.readTextBlock(nextBlock_++);
    position_ = 0;
  }
  std::string_view chars = block_.text().substr(position_);
  position_ = block_.length;
  return chars;
}

std::string fidoDate(const MessageHeader& header, int fallbackMonth) {
  const std::string& date = header.postDate;
  auto part = [&date](size_t from) { return from < date.size() ? date.substr(from, 2) : std::string(); };
  int month = 0;
  std::string monthDigits = part(0);
  if (monthDigits.size() == 2 && monthDigits[0] >= '0' && monthDigits[0] <= '9' &&
      monthDigits[1] >= '0' && monthDigits[1] <= '9')
    month = (monthDigits[0] - '0') * 10 + (monthDigits[1] - '0');
  if (month < 1 || month > 12) month = fallbackMonth;
  return part(3) + " " + MonthNames[month - 1] + " " + part(6) + "  " + header.postTime + ":00";
}

void filterExportLine(const Run& run, std::string& buffer, bool& originSeen) {
  if (beginsWith(buffer, " * Origin:")) originSeen = true;
  if (!run.options.Retear) return;
  // A filtered line holds at most 199 characters and its CR LF, and a tear line at
  // most 36, so the result stays well within the 255 characters of a line.
  for (const TearlinePair& pair : run.config.Tearlines) {
    if (beginsWith(buffer, pair.OldTear)) {
      buffer.replace(0, pair.OldTear.size(), pair.NewTear);
      return;
    }
  }
}

void exportMessage(Scan& scan, const MessageHeader& header) {
  Run& run = scan.run;
  const AreaEntry& area = *run.config.area(header.board);
  int route = area.Route;
  const AddressEntry& entry = run.config.Aka[route];
  std::string number = std::to_string(header.messageNumber);
  if (TextReader(scan.base, header).empty()) {
    showLine(number + " Empty Message Error, no forwarding");
    logLine(run, "Msg #" + number + " empty, huh ??");
    return;
  }
  showText(number + "  " + area.Tag + "  forwarded");
  ++scan.counters.exported;

  std::string buffer = packedHeader(entry, header, area.Tag, run.start.month);
  writePacketText(scan, route, buffer);
  if (!copyText(scan, route, header)) {
    buffer = " * Origin: added by Merivond at " + entry.OriginText + "\r\n";
    writePacketText(scan, route, buffer);
    showText(", added Originline");
    logLine(run, "Msg #" + number + " without Origin line");
  }
  showLine("");
  buffer = closingLines(entry);
  writePacketText(scan, route, buffer);
}

}  // namespace mv
