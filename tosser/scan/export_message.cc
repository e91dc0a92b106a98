#include "tosser/scan/export_message.h"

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

// Copies the text line by line; returns whether an origin line was among them.
bool copyText(Scan& scan, int route, const MessageHeader& header) {
  TextReader reader(scan.base, header);
  std::string buffer;
  bool originSeen = false;
  for (char c = reader.readTextChar(); c != 0; c = reader.readTextChar()) {
    if (c == kCR) {
      buffer += "\r\n";
      filterExportLine(scan.run, buffer, originSeen);
      writePacketText(scan, route, buffer);
    } else if (c != kLF) {
      buffer += c;
      // The line goes on in the next piece; this piece is not filtered.
      if (buffer.size() == kPieceLength) writePacketText(scan, route, buffer);
    }
  }
  filterExportLine(scan.run, buffer, originSeen);
  writePacketText(scan, route, buffer);
  return originSeen;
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

char TextReader::readTextChar() {
  while (position_ == block_.length) {
    if (nextBlock_ == endBlock_) return 0;
    block_ = base_.readTextBlock(nextBlock_++);
    position_ = 0;
  }
  return block_.characters[position_++];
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
