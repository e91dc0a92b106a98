// Storing one echomail message of a packet in the message base: the board of its
// area, its text line by line through the line filter, its header and index
// entries, and, with /UC, the copies to the user's boards.
#pragma once

#include <string>

#include "common/base_writer.h"
#include "common/packet_reader.h"
#include "tosser/toss/toss_state.h"

namespace mv {

struct ReceivedArea {
  std::string rawText;     // the rest of the area line as received (at most 255 characters)
  std::string tag;         // without leading blanks, upper-cased: what the area table is searched for
  unsigned board = 0;      // 1..200
  bool known = false;      // an area table entry holds the tag
  bool endedText = false;  // the area line ended at the text's NUL
};

// The board of an area tag: the first area table entry holding it, else the
// default area. An empty tag always goes to the default area.
unsigned boardOfTag(const ConfigRecord& config, const std::string& tag);

// Reads the rest of the area line up to CR (consumed) or NUL and finds its board.
ReceivedArea findAreaBoard(const ConfigRecord& config, PacketReader& reader);

// Stores the message whose lead "AREA:" has just been read.
void tossEchomail(TossRun& toss, MessageBase& base, const PackedMessage& message, PacketReader& reader);

}  // namespace mv
