// MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS as the headers of MSGHDR.BBS give
// them: what mvbase rebuild writes anew, and what the toss's recovery writes
// when a power cut took writes of a reader away.
//
// The index files follow the QuickBBS conventions: a deleted message's entries
// say 0xFFFF and "* Deleted *", the addressee entry of a message that was
// received may say "* Received *".
#pragma once

#include <cstdint>

#include "common/base_records.h"

namespace mv {

inline constexpr uint16_t kDeletedIndexNumber = 0xFFFF;
inline constexpr char kDeletedToIndex[] = "* Deleted *";
inline constexpr char kReceivedToIndex[] = "* Received *";

// Writes the MSGIDX.BBS and MSGTOIDX.BBS records of a header (its bytes): a
// deleted header gets the deleted convention, a received one "* Received *".
void encodeIndexEntries(const uint8_t* header, uint8_t* index, uint8_t* toIndex);

// MSGINFO.BBS counted from the headers, one at a time.
class InfoFromHeaders {
 public:
  void add(const uint8_t* header);
  // The counts of the headers added; the numbers already given out (`old`'s
  // highest) stay given out, and `old`'s lowest stays while it still holds.
  MessageInfo info(const MessageInfo& old) const;

 private:
  MessageInfo counted_;
  uint16_t lowest_ = 0;
};

}  // namespace mv
