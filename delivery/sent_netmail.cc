/*
 * Settles one exported netmail file, which it knows again by the CRC of its header. The Sent bit
 * lies inside the bytes that CRC covers, so once it has been newly set, a repeated call finds
 * another CRC and returns success without writing.
 */
#include "delivery/sent_netmail.h"

#include <cerrno>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/stored_message.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr size_t kAttributeOffset = 186;

}  // namespace

uint32_t sentHeaderCrc(const uint8_t* header) { return crc32(header, StoredMessage::kSize); }

Status markNetmailSent(const SentNetmail& message) {
  File file;
  IoResult result = file.open(message.path, File::Mode::kReadWrite);
  if (!result && result.error() == ENOENT) return Status();  // deleted already
  uint8_t header[StoredMessage::kSize] = {};
  size_t got = 0;
  if (result) result = file.readAt(0, header, sizeof header, got);
  // A file shorter than a header is no read error: it fails the size test below and counts as
  // another message.
  if (!result) return Status::failure(ioFailure("Read error on", message.path, result));
  // Marked already, or another message under that number: nothing to do.
  if (got != sizeof header || sentHeaderCrc(header) != message.headerCrc) return Status();
  if (message.kill) {
    static_cast<void>(file.close());
    return removeIfThere(message.path);
  }
  // Only the two bytes of the attribute word are written back, so the other attributes and the
  // text stay as they are.
  uint8_t attribute[2];
  putWord(attribute, static_cast<uint16_t>(getWord(header + kAttributeOffset) | NetmailAttribute::Sent));
  result = file.writeAt(kAttributeOffset, attribute, sizeof attribute);
  if (result) result = file.sync();
  // The file is closed even after a failed write or sync, but a close error counts only when both
  // succeeded, so the first error is the one reported.
  if (IoResult closed = file.close(); result && !closed) result = closed;
  return result ? Status() : Status::failure(ioFailure("Write error on", message.path, result));
}

}  // namespace mv
