// The scan's walk over a message base of any content: the first input byte
// says how many headers follow (its low 7 bits; bit 7 turns on /RE), then the
// MSGHDR.BBS records, and the rest of the input is MSGTXT.BBS. So headers carry
// any attributes, boards (0 and 255 among them) and block ranges, past the end
// of the text file as well, and blocks any length bytes and characters.
//
// Every packet the walk writes must be well formed (support/scan_packet_check.h)
// and hold exactly what the rules give, followed header by header: the local,
// outgoing, not deleted messages of areas with a tag and a route, in base
// order, those without text blocks left out; a message whose blocks do not all
// lie among the whole blocks of MSGTXT.BBS opens no packet and keeps its mark;
// each text the used characters of
// its blocks up to a NUL, LF dropped, every line (an unterminated last one too)
// ended with CR LF, the last 200-character piece of each line looked at for an
// origin line and, with /RE, an old tear line at its start; the added origin
// line when there was none. Exactly the messages that opened or went into a
// packet are marked, and those marked outgoing that were not written here;
// clearing the marks afterwards must clear their outgoing
// bit and change nothing else in MSGHDR.BBS.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/packet.h"
#include "common/text_search.h"
#include "platform/files.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_point.h"
#include "tests/fuzz/support/scan_packet_check.h"
#include "tosser/error_exit.h"
#include "tosser/scan/export_message.h"
#include "tosser/scan/route_packet.h"
#include "tosser/scan/scan_message_base.h"

namespace {

// MSGHDR.BBS as clearing the marks must leave it.
std::string withMarksCleared(std::string headers, const std::vector<mv::ExportMark>& marks) {
  for (const mv::ExportMark& mark : marks) {
    char& attributes = headers[size_t{mark.position} * mv::MessageHeader::kSize + 24];
    mvfuzz::check(attributes & mv::MessageAttribute::OutgoingEcho, "a header without export mark is marked");
    attributes = static_cast<char>(attributes & ~mv::MessageAttribute::OutgoingEcho);
  }
  return headers;
}

// Whether blocks first .. first + count - 1 all lie in the text file's whole
// blocks.
bool blocksStored(std::string_view textFile, uint32_t first, uint32_t count) {
  return uint64_t{first} + count <= textFile.size() / mv::TextBlock::kSize;
}

// The text of blocks first .. first + count - 1, which the file holds, up to
// a NUL.
std::string storedText(std::string_view textFile, uint32_t first, uint32_t count) {
  std::string text;
  for (uint64_t n = first; n < uint64_t{first} + count; ++n) {
    std::string_view block = textFile.substr(n * mv::TextBlock::kSize, mv::TextBlock::kSize);
    text += block.substr(1, static_cast<uint8_t>(block[0]));
  }
  return text.substr(0, text.find('\0'));
}

// One stored line as the packet carries it, with its CR LF: only the line's
// last piece of 200 characters is looked at.
std::string exportedLine(const mv::Run& run, std::string_view line, bool& originSeen) {
  size_t lastPiece = line.size() / 200 * 200;
  std::string piece = std::string(line.substr(lastPiece)) + "\r\n";
  if (mv::beginsWith(piece, " * Origin:")) originSeen = true;
  if (run.options.Retear) {
    for (const mv::TearlinePair& pair : run.config.Tearlines) {
      if (mv::beginsWith(piece, pair.OldTear)) {
        piece.replace(0, pair.OldTear.size(), pair.NewTear);
        break;
      }
    }
  }
  return std::string(line.substr(0, lastPiece)) + piece;
}

// The packed message of a header of the route's packet, its text and the
// lines that end it.
std::string exportedMessage(const mv::Run& run, const mv::MessageHeader& header, std::string_view textFile) {
  const mv::AreaEntry& area = *run.config.area(header.board);
  const mv::AddressEntry& entry = run.config.Aka[area.Route];
  mv::PackedMessage message;
  message.origNode = entry.Origin.node;
  message.destNode = entry.Boss.node;
  message.origNet = entry.Origin.net;
  message.destNet = entry.Boss.net;
  message.dateTime = mv::fidoDate(header, run.start.month);
  message.toUserName = header.whoTo;
  message.fromUserName = header.whoFrom;
  message.subject = header.subject;
  std::string out = message.encode() + "AREA:" + area.Tag + "\r\n";

  std::string text = storedText(textFile, header.startBlock, header.blockCount);
  std::erase(text, '\n');
  bool originSeen = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\r', start), text.size());
    out += exportedLine(run, std::string_view(text).substr(start, end - start), originSeen);
    start = end + 1;
  }
  if (!originSeen) out += " * Origin: added by Merivond at " + entry.OriginText + "\r\n";
  return out + mv::closingLines(entry);
}

// What the walk must leave: what each route's packet holds after its header
// (a route without a packet has none) and the positions of the headers marked.
struct ExpectedWalk {
  std::array<std::optional<std::string>, mv::kAddressEntries> packets;
  std::vector<uint32_t> marked;
};

ExpectedWalk expectedWalk(const mv::Run& run, std::string_view headers, std::string_view textFile) {
  ExpectedWalk walk;
  auto& packets = walk.packets;
  for (size_t at = 0; at < headers.size(); at += mv::MessageHeader::kSize) {
    mv::MessageHeader header =
        mv::MessageHeader::decode(reinterpret_cast<const uint8_t*>(headers.data() + at));
    constexpr uint8_t kExported = mv::MessageAttribute::Local | mv::MessageAttribute::OutgoingEcho;
    uint32_t position = static_cast<uint32_t>(at / mv::MessageHeader::kSize);
    if ((header.messageAttributes & kExported) == mv::MessageAttribute::OutgoingEcho) {
      walk.marked.push_back(position);  // not written here: only its bit goes
      continue;
    }
    if ((header.messageAttributes & (kExported | mv::MessageAttribute::Deleted)) != kExported) continue;
    const mv::AreaEntry* area = run.config.area(header.board);
    if (!area || area->Tag.empty() || area->Route >= mv::kAddressEntries) continue;
    if (header.blockCount != 0 && !blocksStored(textFile, header.startBlock, header.blockCount)) continue;
    walk.marked.push_back(position);
    std::optional<std::string>& packet = packets[area->Route];
    if (!packet) packet.emplace();
    if (header.blockCount != 0) *packet += exportedMessage(run, header, textFile);
  }
  for (std::optional<std::string>& packet : packets)
    if (packet) packet->append(mv::kPacketTerminator.size(), '\0');
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mvfuzz::FuzzPoint point;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t headerBytes =
      std::min<size_t>(data[0] & 0x7F, input.size() / mv::MessageHeader::kSize) * mv::MessageHeader::kSize;
  std::string headers(input.substr(0, headerBytes));
  mv::BaseFileNames names = point.baseFiles();
  mvfuzz::writeFileContents(names.header, headers);
  mvfuzz::writeFileContents(names.text, input.substr(headerBytes));

  mv::Run run;
  mvfuzz::prepareRun(run, point.record(), names);
  run.options.Retear = data[0] & 0x80;
  mv::Scan scan(run);
  try {
    mv::walkMessageBase(scan);
  } catch (const mv::ProgramExit& exit) {
    mvfuzz::check(false, "the walk ended the run with exit code " + std::to_string(exit.code));
  }

  uint32_t messages = 0;
  ExpectedWalk walk = expectedWalk(run, headers, input.substr(headerBytes));
  auto& expected = walk.packets;
  for (int route = 0; route < mv::kAddressEntries; ++route) {
    const mv::RoutePacket& packet = scan.packets[route];
    mvfuzz::check(packet.created() == expected[route].has_value(), "a packet was written for another route");
    if (!packet.created()) continue;
    std::string bytes = mvfuzz::fileContents(packet.temporary());
    messages += mvfuzz::checkScanPacket(bytes, run.config, route);
    mvfuzz::check(bytes.substr(mv::PacketHeader::kSize) == *expected[route],
                  "a packet does not hold what the rules give");
  }
  mvfuzz::check(messages == scan.counters.exported, "the packets do not hold every message exported");
  auto outbound = std::filesystem::directory_iterator(point.path("out"));
  mvfuzz::check(std::distance(begin(outbound), end(outbound)) == scan.counters.packets,
                "the walk left a file in the outbound that is none of its packets");

  std::vector<uint32_t> marked;
  for (const mv::ExportMark& mark : scan.marks) marked.push_back(mark.position);
  mvfuzz::check(marked == walk.marked, "the walk marked other messages than it exported");
  std::string cleared = withMarksCleared(headers, scan.marks);
  mvfuzz::check(mv::clearExportMarks(names.header, scan.marks).ok(), "the export marks could not be cleared");
  mvfuzz::check(mvfuzz::fileContents(names.header) == cleared,
                "clearing the marks changed more than the marks");

  point.emptyDirectory("out");
  return 0;
}
