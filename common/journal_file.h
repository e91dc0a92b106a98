// The file form of the programs' journals, which let the next run finish or take
// back what a run killed in the middle had begun.
//
// A journal is a header and a sequence of records:
//   header: "MERIVOND-JOURNAL" (16 bytes), the kind (1 byte, e.g. 'T' for the
//           toss), the format version (word), the CRC-32 of these 19 bytes;
//   record: the type (1 byte), the payload length (double word), the payload,
//           the CRC-32 of type, length and payload.
// Numbers are little-endian. A journal is only acted upon after the records
// it depends on have reached the disk, so a record cut short at the very end
// of the file is one whose writing was interrupted, and nothing was done
// because of it: the reader leaves it out (a header cut short likewise: the
// journal has no record). Anything else that does not fit (a
// wrong header, a CRC that does not match, a type the reader does not know, a
// newer version) is damage the programs never guess at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/files.h"

namespace mv {

// The format version of a journal kind that has never changed.
inline constexpr uint16_t kJournalVersion = 1;

struct JournalRecord {
  char type = 0;
  std::string payload;
};

// The outcome of applying a journal left behind.
struct JournalRecovery {
  bool found = false;             // there was a journal
  std::vector<std::string> done;  // what was done, a line each for the screen and the log
  Status failure;                 // why the journal could not be applied (it stays)
};

// Appends records to a new journal file.
class JournalWriter {
 public:
  // Creates the file (replacing one of that name) and writes the header.
  IoResult create(const std::string& path, char kind, uint16_t version = kJournalVersion);
  // Opens a journal that readJournal has read, to append to it after its last
  // whole record (a record cut short is dropped first).
  IoResult reopen(const std::string& path, int64_t wholeLength);
  // Appends one record; it is on the disk only after sync.
  IoResult append(char type, std::string_view payload);
  IoResult sync() { return file_.sync(); }
  IoResult close() { return file_.close(); }
  const std::string& path() const { return file_.path(); }

 private:
  File file_;
};

struct JournalContents {
  enum class Status {
    kMissing,  // there is no journal
    kRead,     // records holds every whole record
    kDamaged,  // problem says what does not fit
  };
  Status status = Status::kMissing;
  uint16_t version = 0;  // the format it was written in
  std::vector<JournalRecord> records;
  int64_t wholeLength = 0;  // bytes of the header and the whole records
  std::string problem;
  // For kDamaged past the header: the index of the damaged record; `records`
  // holds the sound ones before it.
  size_t damagedRecord = SIZE_MAX;
};

// Reads the journal at path, which must be of `kind` and of a format from
// `oldestVersion` to `newestVersion`, and checks it. `knownTypes` lists the
// record types of that kind.
JournalContents readJournal(const std::string& path, char kind, std::string_view knownTypes,
                            uint16_t oldestVersion = kJournalVersion,
                            uint16_t newestVersion = kJournalVersion);

// What a program says of a journal it refuses to apply: `name` is what the
// journal is for ("toss"), `problem` what does not fit.
std::string journalRefusal(std::string_view name, const std::string& path, const std::string& problem);

// The pieces of a payload: words, double words, 64-bit numbers and strings (a
// double word length and the bytes).
class PayloadWriter {
 public:
  PayloadWriter& word(uint16_t v);
  PayloadWriter& dword(uint32_t v);
  PayloadWriter& quad(uint64_t v);
  PayloadWriter& text(std::string_view s);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads the pieces back in the order they were written. Reading past the end
// leaves ok() false, and the values read then are 0 or empty.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  uint16_t word();
  uint32_t dword();
  uint64_t quad();
  std::string text();
  // True when every piece was there and nothing is left over.
  bool complete() const { return ok_ && at_ == bytes_.size(); }

 private:
  bool take(size_t n);

  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace mv
