// The netmail folder as mvbase sees it: its numbered *.msg files, and a message
// of the point's own added to them as the next number, as the toss numbers
// netmail, for merivond S or the mailer to send.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/stored_message.h"
#include "mvbase/point.h"

namespace mv {

// The numbered files of the folder, by number. A folder that cannot be listed
// ends the run: it is not empty.
std::map<uint16_t, std::string> numberedFiles(const std::string& folder);

// The point's own address that netmail to `to` goes out from: that of the
// address entry whose zone is the destination's, else of the first entry in use
// (with the destination's zone when it has none). A configuration problem when
// no entry is in use.
NetAddress ownAddressFor(const ConfigRecord& config, const NetAddress& to);

// A netmail message that the point writes: names, subject and text lines in
// code page 437 (the lines may be in another set that `chrs` names).
struct OutgoingNetmail {
  NetAddress from, to;
  std::string fromName, toName, subject;
  std::vector<std::string> lines;
  uint16_t replyTo = 0;          // the number of the netmail answered, 0 for none
  std::string replyMsgid;        // its MSGID, for the REPLY kludge; empty for none
  std::string chrs = "CP437 2";  // the value of the CHRS kludge, naming the lines' character set
};

// Stores the message as the next numbered file of the folder, written whole
// under a temporary name first and never replacing a file: Local and Private,
// INTL always, FMPT and TOPT for points, a MSGID, a REPLY for an answer and a
// CHRS kludge. The caller
// holds the lock for writing. The file's number; a failure ends the run with
// nothing written.
uint16_t storeOutgoingNetmail(const Point& point, const OutgoingNetmail& message);

// The answered netmail in the file `path` names `reply` as its first reply
// (nextReply) unless it has one, as readers link netmail. A file whose header
// no longer has `answered`'s sender and subject (and date, when `answered`
// gives one) has changed meanwhile and is left alone. A failure ends the run,
// saying that the netmail is written.
void linkNetmailReply(const std::string& path, const StoredMessage& answered, uint16_t reply);

}  // namespace mv
