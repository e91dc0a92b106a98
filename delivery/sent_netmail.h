// The point's own netmail that a scan has put into a packet: once the packet
// is safe each message is marked sent, or deleted when it asks to be killed
// after sending. The scan journal names them, so that a scan left behind is
// finished the same way.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace mv {

struct SentNetmail {
  std::string path;
  uint32_t headerCrc = 0;  // of the header as it was exported (sentHeaderCrc)
  bool kill = false;
  bool operator==(const SentNetmail&) const = default;
};

// The CRC-32 of a stored message's header, by which the message is known
// again when it is marked.
uint32_t sentHeaderCrc(const uint8_t* header);

// Marks an exported message sent, or deletes it when it asks to be killed after
// sending, provided its header is still the one exported (a message that has
// taken its number since is left alone).
Status markNetmailSent(const SentNetmail& message);

}  // namespace mv
