// How mvbase names and finds what the base holds: the area of a board, the
// marks of a header, whether the next scan exports a message, and a message by
// its number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base_records.h"
#include "common/config_record.h"

namespace mv {

// The board of an area given as a board number or a tag (any case); a usage
// error when the area table has no such area.
unsigned boardOfArea(const ConfigRecord& config, const std::string& area);

// The area tag of a board, empty when it has none.
std::string areaTag(const ConfigRecord& config, unsigned board);

// "deleted local outgoing" as far as the bits are set.
std::string markNames(uint8_t attributes);

// True when the next merivond S exports the message: local outgoing echomail,
// not deleted, with a text, in an area with a tag and a route.
bool exportedByNextScan(const ConfigRecord& config, const MessageHeader& header);

// A text in code page 437 as UTF-8.
std::string fromCp437(std::string_view text);

// "1 header" or "3 headers".
std::string counted(uint32_t n, const char* one, const char* many);

// `text` followed by blanks up to `width` characters (UTF-8).
std::string padded(const std::string& text, size_t width);

struct FoundMessage {
  uint32_t position = 0;  // record in MSGHDR.BBS
  MessageHeader header;
};

// The header of message `number`, nullopt when no header carries it. A read
// failure ends the run.
std::optional<FoundMessage> findMessage(const BaseFileNames& base, uint16_t number);

// True when both headers describe the same message: what a pack may renumber
// under a number that was seen before is another message.
bool sameMessage(const MessageHeader& a, const MessageHeader& b);

// The used characters of the header's text blocks; a read failure ends the run.
std::string messageText(const BaseFileNames& base, const MessageHeader& header);

}  // namespace mv
