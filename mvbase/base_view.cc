/*
 * Translates between what a user types or reads and what the base stores: an area argument into a
 * board, attribute bits into words, a message number into its header by a scan of the header file.
 * No state is kept between calls; a header from findMessage can go on to messageText, which reads
 * the blocks it names.
 */
#include "mvbase/base_view.h"

#include <cstdlib>

#include "common/byte_order.h"
#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "mvbase/charset.h"
#include "mvbase/record_reader.h"
#include "mvbase/tool_exit.h"

namespace mv {

unsigned boardOfArea(const ConfigRecord& config, const std::string& area) {
  char* end = nullptr;
  unsigned long board = std::strtoul(area.c_str(), &end, 10);
  // A number counts only when strtoul used up the whole argument: "12" is looked up as board 12,
  // while "12ABC" is tried as a tag. A number without an area entry goes on to the tags too.
  if (!area.empty() && *end == '\0' && config.area(static_cast<unsigned>(board)))
    return static_cast<unsigned>(board);
  std::string tag = upperCase(area);
  // Only the argument is raised to upper case, so the table's tags must be in upper case to match.
  // The empty test keeps an empty argument from matching a board without a tag.
  for (unsigned b = 1; b <= kBoards; ++b)
    if (!tag.empty() && config.area(b)->Tag == tag) return b;
  usageError("the area table of mvconfig has no area \"" + area + "\"");
}

std::string areaTag(const ConfigRecord& config, unsigned board) {
  const AreaEntry* area = config.area(board);
  return area ? area->Tag : "";
}

std::string markNames(uint8_t attributes) {
  std::string names;
  for (auto [bit, name] :
       {std::pair{MessageAttribute::Deleted, "deleted"}, std::pair{MessageAttribute::Local, "local"},
        std::pair{MessageAttribute::OutgoingEcho, "outgoing"}})
    if (attributes & bit) names.append(names.empty() ? "" : " ").append(name);
  return names;
}

bool exportedByNextScan(const ConfigRecord& config, const MessageHeader& header) {
  constexpr uint8_t kMask =
      MessageAttribute::Deleted | MessageAttribute::Local | MessageAttribute::OutgoingEcho;
  const AreaEntry* area = config.area(header.board);
  // Comparing under the mask demands two bits set and Deleted clear in one test.
  return (header.messageAttributes & kMask) == (MessageAttribute::Local | MessageAttribute::OutgoingEcho) &&
         area && !area->Tag.empty() && area->Route < kAddressEntries && header.blockCount != 0;
}

std::string fromCp437(std::string_view text) { return toUtf8(text, "CP437"); }

std::string counted(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string padded(const std::string& text, size_t width) {
  // Counts characters, not bytes: "é" is two bytes but gets width - 1 blanks. Longer text is
  // returned uncut.
  size_t length = utf8Length(text);
  return length >= width ? text : text + std::string(width - length, ' ');
}

std::optional<FoundMessage> findMessage(const BaseFileNames& base, uint16_t number) {
  RecordReader headers(MessageHeader::kSize);
  requireOk(headers.open(base.header));
  for (uint32_t k = 0; k < headers.count(); ++k) {
    const uint8_t* bytes = headers.record(k);
    // The status is tested as well because bytes of a failed read could match by chance; the
    // failure is then reported after the loop.
    if (getWord(bytes) == number && headers.status().ok())
      return FoundMessage{k, MessageHeader::decode(bytes)};
  }
  requireOk(headers.status());
  return std::nullopt;
}

// Attributes and text position are left out, so marking a message read or moving its text does not
// make it another one.
bool sameMessage(const MessageHeader& a, const MessageHeader& b) {
  return a.messageNumber == b.messageNumber && a.board == b.board && a.whoFrom == b.whoFrom &&
         a.whoTo == b.whoTo && a.subject == b.subject && a.postDate == b.postDate && a.postTime == b.postTime;
}

std::string messageText(const BaseFileNames& base, const MessageHeader& header) {
  File text;
  if (IoResult opened = text.open(base.text, File::Mode::kRead); !opened)
    runtimeError(ioFailure("Can not open", base.text, opened));
  std::string chars;
  requireOk(readStoredText(text, header.startBlock, header.blockCount, chars));
  return chars;
}

}  // namespace mv
