// Stored netmail messages: one numbered file per message in the netmail directory,
// a 190-byte header (FTS-0001 stored-message form) followed by the text and a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace mv {

// Attribute bits of a file-attach message: private, file attached, kill after
// sending, local.
inline constexpr uint16_t kFileAttachAttributes = 0x0191;

// Attribute bits of a stored message that the scan looks at.
struct NetmailAttribute {
  static constexpr uint16_t Private = 0x0001;
  static constexpr uint16_t Sent = 0x0008;
  static constexpr uint16_t FileAttached = 0x0010;
  static constexpr uint16_t KillSent = 0x0080;
  static constexpr uint16_t Local = 0x0100;
  static constexpr uint16_t Hold = 0x0200;
  // The bits a packed message carries; the others have a meaning on this
  // system only (sent, local, kill after sending, hold, file attached, ...).
  static constexpr uint16_t Packed = 0xF803;
};

// The header of a stored message. Strings are cut to their field widths and
// NUL-filled; a string that fills its field has no NUL.
struct StoredMessage {
  static constexpr size_t kSize = 190;
  std::string fromUserName;  // width 36
  std::string toUserName;    // width 36
  std::string subject;       // width 72
  std::string dateTime;      // width 20
  uint16_t timesRead = 0;
  uint16_t destNode = 0;
  uint16_t origNode = 0;
  uint16_t cost = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  // Offsets 176-183: the zones and points as this system writes them. Other
  // programs may keep time stamps there: their messages' addresses are read
  // with common/netmail_address.h.
  uint16_t destZone = 0;
  uint16_t origZone = 0;
  uint16_t destPoint = 0;
  uint16_t origPoint = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;

  void encode(uint8_t* bytes) const;
  // Strings are read up to their first NUL, at most their field width.
  static StoredMessage decode(const uint8_t* bytes);
  bool operator==(const StoredMessage&) const = default;
};

// "17.msg" for 17.
std::string storedMessageName(uint16_t number);

// The number in a "*.MSG" file name ("17.MSG" gives 17), or -1 when the part
// before the extension is not a decimal number. Values above 65535 are returned
// as they are; the caller decides about them.
long storedMessageNumber(std::string_view fileName);

// What the "*.MSG" files of a directory say about the numbers in use.
struct StoredMessageListing {
  std::vector<bool> inUse = std::vector<bool>(0x10000);  // by number, 1..65535
  uint16_t highest = 0;                                  // 0 when no file has a number up to 65535
  std::vector<std::string> notNumbered;                  // names that are no number, in name order
  IoResult listed;                                       // a folder that cannot be listed is no empty one
};
StoredMessageListing listStoredMessages(std::string_view dir);

// The line that names a "*.MSG" file whose name is no number: such a file is no
// message of this system's numbering, so it is left as it is and passed over.
std::string notNumberedMessageLine(std::string_view fileName);

// The outcome of publishing a stored message under a number.
struct PublishedMessage {
  enum class Status {
    kPublished,
    kNumbersExhausted,  // every number above the last one up to 65535 is taken
    kFailed,            // the file system refused (result says why)
  };
  Status status = Status::kFailed;
  uint16_t number = 0;
  std::string path;  // directory joined with storedMessageName(number)
  IoResult result;
};

// Gives the complete file `temporary` of directory `dir` the second name of the
// next number above lastNumber that `taken` does not name, so that the message
// appears whole at once. A file that exists under that name is never replaced:
// the link refuses, and the search goes on with the next number. `beforeTry`
// is called with each name before it is tried (the toss records it in its
// journal); a failure there stops the search. On success lastNumber becomes the
// number; the temporary name stays for the caller to remove. Numbers never go
// past 65535.
PublishedMessage publishStoredMessage(std::string_view dir, const std::string& temporary,
                                      uint16_t& lastNumber, const std::function<bool(uint16_t)>& taken,
                                      const std::function<IoResult(const std::string&)>& beforeTry);

// Whether a file of that number exists in dir in any letter case, as on DOS.
bool storedMessageExists(std::string_view dir, uint16_t number);

// What adding a message of this system's own to a folder came to, step by
// step; a step is only tried when the one before it succeeded.
struct AddedMessage {
  IoResult written;  // the temporary file written whole and synced
  PublishedMessage published;
  IoResult removed;  // the temporary name removed
  IoResult synced;   // the folder synced
};

// Adds `bytes` to `dir` as the next free number above lastNumber: written whole
// under `temporary` (removed again when that fails), published without ever
// replacing a file, the temporary name removed and the folder brought to the
// disk, so that a mailer or reader never sees a message cut short.
AddedMessage addStoredMessage(const std::string& dir, const std::string& temporary, const std::string& bytes,
                              uint16_t& lastNumber);

}  // namespace mv
