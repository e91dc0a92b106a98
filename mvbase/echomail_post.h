// An echomail message of the point's own stored as a BBS stores one, for
// merivond S to export: what mvbase post and the news server's posts share.
// The message goes into the base under the journal the toss uses, so that a
// run killed at any moment leaves it whole or not at all; ECHOMAIL.BBS and the
// reply link of the message answered follow once it is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/base_records.h"
#include "common/config_record.h"
#include "mvbase/base_view.h"
#include "mvbase/point.h"

namespace mv {

// A message to store: the header fields in code page 437 within their
// limits, the text's lines in the character set that `chrs` names.
struct EchomailPost {
  unsigned board = 0;
  std::string fromName, toName, subject;
  std::vector<std::string> lines;
  std::string chrs = "CP437 2";  // the value of the CHRS kludge
  std::string tearLine;          // the whole line, "--- ..."
  std::string originLine;        // the whole line, " * Origin: ... (address)"
  std::string replyMsgid;        // the answered message's MSGID, for REPLY; empty for none
  uint16_t answered = 0;         // the answered message's number, for the header; 0 for none
};

// The address entry a board's messages go out through: its route, entry 0 for
// an area that is not exported.
const AddressEntry& entryOfBoard(const ConfigRecord& config, unsigned board);

// The stored text: MSGID of `address` and `serial`, REPLY, CHRS, the lines,
// the tear and the origin line, each ended by CR.
std::string echomailText(const EchomailPost& post, const std::string& address, uint32_t serial);

struct StoredEchomail {
  MessageHeader header;   // as stored, its number set
  uint32_t position = 0;  // its record in MSGHDR.BBS
};

// Stores the post in its board, dated now, with the next MSGID serial; the
// caller holds the locks for writing. A failure ends the run with nothing
// stored.
StoredEchomail storeEchomail(Point& point, const EchomailPost& post);

// What follows the storing: the message listed in ECHOMAIL.BBS, and the
// answered message (nullptr for none) given it as its first reply unless it
// has one. A failure ends the run, saying that the message is stored.
void finishEchomail(const Point& point, const StoredEchomail& stored, const FoundMessage* answered);

}  // namespace mv
