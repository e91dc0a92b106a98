#include "tosser/toss/netmail_import.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "tosser/error_exit.h"

namespace mv {
namespace {

constexpr size_t kWriteBuffer = 64 * 1024;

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

// Writes the file in large pieces and remembers whether every write succeeded.
class BufferedWriter {
 public:
  explicit BufferedWriter(File& file) : file_(file) { buffer_.reserve(kWriteBuffer); }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() == kWriteBuffer) flush();
  }
  void put(std::string_view bytes) {
    for (char c : bytes) put(c);
  }
  void flush() {
    if (!buffer_.empty() && !file_.write(buffer_.data(), buffer_.size())) ok_ = false;
    buffer_.clear();
  }
  bool ok() const { return ok_; }

 private:
  File& file_;
  std::vector<char> buffer_;
  bool ok_ = true;
};

}  // namespace

uint16_t scanNetmailDirectory(Run& run) {
  showLine("Scanning Netmailfolder");
  long highest = 0;
  for (const std::string& name : findFiles(run.config.NetmailPath, "*.MSG")) {
    long number = storedMessageNumber(name);
    if (number < 0) haltOnError(run, "Netmail-Filename-error, check *.msg files");
    if (number <= 0xFFFF) highest = std::max(highest, number);
  }
  return static_cast<uint16_t>(highest);
}

void importNetmail(TossRun& toss, const PackedMessage& message, const TextLead& lead,
                   PacketReader& reader) {
  Run& run = toss.run;
  ++toss.counters.netmail;
  NewStoredMessage created = nextMessageNumber(run.config.NetmailPath, run.lastNetmailNumber);
  if (created.status == NewStoredMessage::Status::kNumbersExhausted)
    haltOnError(run, "Netmail-folder full, no *.msg number left up to 65535");
  if (created.status != NewStoredMessage::Status::kCreated)
    haltOnError(run, "Can not create netmail file " + created.path);

  uint8_t header[StoredMessage::kSize];
  storedHeader(message).encode(header);
  BufferedWriter out(created.file);
  out.put(std::string_view(reinterpret_cast<const char*>(header), sizeof header));
  out.put(lead.bytes);
  if (!lead.endedText)
    while (char c = static_cast<char>(reader.readByte())) out.put(c);
  out.put('\0');
  out.flush();
  if (!out.ok() || !created.file.close()) {
    // The packet stays for the next run; a torn file would be sent on as it is.
    deleteFile(created.path);
    haltOnError(run, "Netmail-file write error, " + created.path + " not stored");
  }
  showLine(created.path + " tossed");
}

}  // namespace mv
