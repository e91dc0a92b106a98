// The first bytes of a packed message's text, read to tell echomail ("AREA:")
// from netmail.
#pragma once

#include <string>

#include "common/packet_reader.h"

namespace mv {

struct TextLead {
  std::string bytes;       // up to five bytes, without the NUL
  bool endedText = false;  // a NUL came within them: the text is complete

  bool isEchomail() const { return bytes == "AREA:"; }
};

// Reads up to five bytes of the text, stopping after a NUL.
inline TextLead readTextLead(PacketReader& reader) {
  TextLead lead;
  while (lead.bytes.size() < 5) {
    char c = static_cast<char>(reader.readByte());
    if (c == '\0') {
      lead.endedText = true;
      break;
    }
    lead.bytes += c;
  }
  return lead;
}

}  // namespace mv
