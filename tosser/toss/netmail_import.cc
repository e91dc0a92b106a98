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
  void put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBuffer) flush();
    if (bytes.size() >= kWriteBuffer) write(bytes);
    else buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  void flush() {
    write(std::string_view(buffer_.data(), buffer_.size()));
    buffer_.clear();
  }
  bool ok() const { return ok_; }

 private:
  void write(std::string_view bytes) {
    if (!bytes.empty() && !file_.write(bytes)) ok_ = false;
  }
  File& file_;
  std::vector<char> buffer_;
  bool ok_ = true;
};

// Copies the text up to its NUL (consumed, not written) from the reader's buffer.
void copyText(PacketReader& reader, BufferedWriter& out) {
  for (;;) {
    std::string_view chunk = reader.buffered();
    size_t end = chunk.find('\0');
    out.put(chunk.substr(0, end));
    if (end != std::string_view::npos) {
      reader.skip(end + 1);
      return;
    }
    reader.skip(chunk.size());
  }
}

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
  // Every number above the highest that the directory scan found was free when
  // the toss began; a file that has appeared since under such a number is
  // refused by the exclusive creation. So there is no need to look again.
  NewStoredMessage created =
      nextMessageNumber(run.config.NetmailPath, run.lastNetmailNumber, [](uint16_t) { return false; });
  if (created.status == NewStoredMessage::Status::kNumbersExhausted)
    haltOnError(run, "Netmail-folder full, no *.msg number left up to 65535");
  if (created.status != NewStoredMessage::Status::kCreated)
    haltOnError(run, "Can not create netmail file " + created.path);

  uint8_t header[StoredMessage::kSize];
  storedHeader(message).encode(header);
  BufferedWriter out(created.file);
  out.put(std::string_view(reinterpret_cast<const char*>(header), sizeof header));
  out.put(lead.bytes);
  if (!lead.endedText) copyText(reader, out);
  out.put(std::string_view("", 1));
  out.flush();
  if (!out.ok() || !created.file.close()) {
    // The packet stays for the next run; a torn file would be sent on as it is.
    deleteFile(created.path);
    haltOnError(run, "Netmail-file write error, " + created.path + " not stored");
  }
  showLine(created.path + " tossed");
}

}  // namespace mv
