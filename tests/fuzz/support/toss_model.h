// What the toss must store for a packet, worked out from the rules one byte
// and one line at a time, independently of the toss's own buffered reading
// and text packing: the fuzz targets compare the base and the netmail
// directory with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base_records.h"
#include "tosser/run.h"

namespace mvfuzz {

// An echomail message as the toss stores it: the rest of its area line as
// received, its board and its text.
struct ModelEchomail {
  std::string rawArea;
  unsigned board = 0;
  std::string text;
};

// The message whose text, after its lead "AREA:", is `afterLead` (without the
// NUL that ends it): the area line read up to CR or the end; in the default
// area the line buffer starting with "AREA: ", the area text and CR LF; LF
// dropped; a line that reaches 255 characters handed on as a piece that is not
// filtered; each completed line filtered (an origin line noted, SEEN-BY dropped
// with /CS or /IO, the added origin line before the first PATH line when there
// was none, PATH dropped with /IO) and ended with CR LF; the added origin line
// at the end when the text had none.
ModelEchomail modelEchomail(const mv::Run& run, std::string_view afterLead);

// What tossing the packet must leave: nothing when it is not processed, else
// every message header and text stored (copies with /UC included) in order and
// every netmail file's bytes in order of their numbers; for a damaged packet
// those of the whole messages before the damage, and the packet set aside.
struct ModelToss {
  bool processed = false;
  bool setAside = false;
  std::vector<mv::MessageHeader> headers;  // with the numbers and blocks they get
  std::vector<std::string> texts;
  std::vector<std::string> netmail;
};

// The packet as the toss reads it: the 58-byte header, then the messages up to
// the zero word or the end of the file.
ModelToss modelToss(const mv::Run& run, std::string_view packet);

}  // namespace mvfuzz
