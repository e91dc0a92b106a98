// The export of one outgoing echomail message into the packet of its route: the
// packed-message header, the area line, the stored text with its line feeds
// dropped, tear lines replaced on request, an origin line where the message has
// none, and this point's SEEN-BY and PATH lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/scan_base.h"
#include "tosser/scan/scan_state.h"

namespace mv {

// Reads a stored message text across its blocks, a block's used characters at a
// time, fetching the blocks of the range in large reads.
class TextReader {
 public:
  TextReader(ScanBase& base, const MessageHeader& header);
  bool empty() const { return nextBlock_ == endBlock_; }
  // The used characters of the next block that has any; empty at the end of the
  // text. A NUL among them ends the text; the caller stops there.
  std::string_view readTextChars();

 private:
  ScanBase& base_;
  uint32_t nextBlock_;  // the first block not yet fetched
  uint32_t endBlock_;
  const uint8_t* block_ = nullptr;  // the next fetched block not yet taken
  uint32_t blocksLeft_ = 0;         // fetched blocks not yet taken
};

// The FTS-0001 date "05 Mar 91  21:14:00" from postDate "03-05-91" and postTime
// "21:14". A postDate whose month is not 1..12 gets the month `fallbackMonth`.
std::string fidoDate(const MessageHeader& header, int fallbackMonth);
void appendFidoDate(std::string& out, const MessageHeader& header, int fallbackMonth);

// Looks at the line about to be written, which stands in `bytes` from lineStart
// to the end: notes an origin line, and with /RE replaces the first matching old
// tear line at the line's start by its new one.
void filterExportLine(const Run& run, std::string& bytes, size_t lineStart, bool& originSeen);

// Writes the message into the packet of its area's route, opening the packet
// when needed; a message without text blocks is reported instead. Counts what it
// writes. A message whose text cannot be read whole (blocks past the end of
// MSGTXT.BBS, a read that fails) leaves nothing in the packet and is reported
// with the reason; false then, as its export mark must stay.
bool exportMessage(Scan& scan, const MessageHeader& header);

}  // namespace mv
