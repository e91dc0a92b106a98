#include "tosser/toss/netmail_import.h"

#include <functional>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "common/stored_message.h"
#include "platform/writable_file.h"
#include "tosser/error_exit.h"

namespace mv {
namespace {

constexpr size_t kWriteBuffer = 64 * 1024;
constexpr char kFolderFull[] = "Netmail-folder full, no *.msg number left up to 65535";

StoredMessage storedHeader(const PackedMessage& m) {
  StoredMessage s;
  s.fromUserName = m.fromUserName;
  s.toUserName = m.toUserName;
  s.subject = m.subject;
  s.dateTime = m.dateTime;
  s.destNode = m.destNode;
  s.origNode = m.origNode;
  s.origNet = m.origNet;
  s.destNet = m.destNet;
  s.attribute = m.attribute;
  return s;
}

// Copies the text up to its NUL (consumed, not written) from the reader's
// buffer; after a failed write the rest is only read.
void copyText(PacketReader& reader, WritableFile& out, IoResult& written) {
  for (;;) {
    std::string_view chunk = reader.buffered();
    size_t end = chunk.find('\0');
    if (written) written = out.append(chunk.substr(0, end));
    if (end != std::string_view::npos) {
      reader.skip(end + 1);
      return;
    }
    reader.skip(chunk.size());
  }
}

// The numbers a new message is tried under. Those above the last one given out
// were free when the toss began (the directory scan found none higher), so they
// are tried without looking. Once they are used up, the directory is listed
// again and its gaps are filled from the lowest number; the link refuses any
// number taken since the listing, so no file is ever replaced.
class NumberSearch {
 public:
  NumberSearch(const std::string& dir, uint16_t last) : dir_(dir), after_(last) {
    if (after_ == 0xFFFF) relist();
  }

  // The number tried first; 0 when every number is taken.
  uint16_t first() const {
    if (!listed_) return static_cast<uint16_t>(after_ + 1);
    for (uint32_t n = 1; n <= 0xFFFF; ++n)
      if (!inUse_[n]) return static_cast<uint16_t>(n);
    return 0;
  }

  PublishedMessage publish(const std::string& temporary,
                           const std::function<IoResult(const std::string&)>& beforeTry) {
    PublishedMessage published = publishOnce(temporary, beforeTry);
    // The last numbers were taken by files that appeared during the toss.
    if (published.status == PublishedMessage::Status::kNumbersExhausted && !listed_) {
      relist();
      published = publishOnce(temporary, beforeTry);
    }
    return published;
  }

  // The run's last number once the message is published: 65535 while gaps are
  // filled, so that the next message looks into the directory again.
  uint16_t last() const { return listed_ ? 0xFFFF : after_; }

 private:
  PublishedMessage publishOnce(const std::string& temporary,
                               const std::function<IoResult(const std::string&)>& beforeTry) {
    return publishStoredMessage(
        dir_, temporary, after_, [this](uint16_t n) { return listed_ && inUse_[n]; }, beforeTry);
  }
  void relist() {
    listed_ = true;
    // Were the folder unreadable now, every number would count as free: the
    // link that publishes never replaces a file, so the search only goes on.
    inUse_ = listStoredMessages(dir_).inUse;
    after_ = 0;
  }

  const std::string& dir_;
  uint16_t after_;
  bool listed_ = false;
  std::vector<bool> inUse_;
};

}  // namespace

uint16_t scanNetmailDirectory(Run& run) {
  showLine("Scanning Netmailfolder");
  StoredMessageListing listing = listStoredMessages(run.config.NetmailPath);
  if (!listing.listed)
    haltOnError(run, ioFailure("Can not read directory", run.config.NetmailPath, listing.listed));
  for (const std::string& name : listing.notNumbered) showAndLog(run, notNumberedMessageLine(name));
  return listing.highest;
}

void importNetmail(TossRun& toss, const PackedMessage& message, const TextLead& lead, PacketReader& reader) {
  Run& run = toss.run;
  const std::string& dir = run.config.NetmailPath;
  NumberSearch numbers(dir, run.lastNetmailNumber);
  uint16_t first = numbers.first();
  if (first == 0) failPacket(kFolderFull);
  // Named after the number tried first: unique among the packet's netmail, as
  // each such number is in use once its message is published. Created only
  // where no file is, so that no other file is ever cut short.
  std::string temporary = joinPath(dir, storedMessageName(first) + kTemporarySuffix);
  // A run that dies from here on finds the file by its temporary name, which
  // stays until the group is stored: the published file is the same file.
  toss.netmail.push_back({temporary, ""});
  auto record = [&toss](const std::string& published) {
    toss.netmail.back().published = published;
    return IoResult();
  };

  WritableFile out(kWriteBuffer);
  if (IoResult created = out.open(temporary, File::Mode::kCreateExclusive); !created)
    failPacket(ioFailure("Can not create netmail file", temporary, created));
  uint8_t header[StoredMessage::kSize];
  storedHeader(message).encode(header);
  IoResult written = out.append(header, sizeof header);
  if (written) written = out.append(lead.bytes);
  if (!lead.endedText) copyText(reader, out, written);
  if (written) written = out.append(std::string_view("", 1));
  if (written) written = out.flush();
  // Brought to the disk with the group's other netmail files before its commit.
  if (written) out.file().startWriteback();
  // After a failed write nothing is buffered: closing writes nothing more.
  if (IoResult closed = out.close(); written && !closed) written = closed;
  if (!written) failPacket(ioFailure("Netmail-file write error on", temporary, written));
  // A message cut short by the end of the packet is not stored; what is left
  // of it goes when the packet is taken back or the group stored.
  requireWholeMessage(reader, [&toss, &temporary] {
    static_cast<void>(removeFile(temporary));
    toss.netmail.pop_back();
  });

  PublishedMessage published = numbers.publish(temporary, record);
  if (published.status == PublishedMessage::Status::kNumbersExhausted) failPacket(kFolderFull);
  if (published.status != PublishedMessage::Status::kPublished)
    failPacket(ioFailure("Can not create netmail file", published.path, published.result));
  run.lastNetmailNumber = numbers.last();
  ++toss.counters.netmail;
  ++toss.storedOfPacket;
  showPacketLine(toss, published.path + " tossed");
}

}  // namespace mv
