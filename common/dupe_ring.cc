#include "common/dupe_ring.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr char kMagic[8] = {'M', 'V', 'D', 'U', 'P', 'E', 'S', '\0'};
constexpr size_t kKeySize = 8;

std::string_view trimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void putKey(std::string& bytes, uint64_t key) {
  uint8_t b[kKeySize];
  putDword(b, static_cast<uint32_t>(key));
  putDword(b + 4, static_cast<uint32_t>(key >> 32));
  bytes.append(reinterpret_cast<const char*>(b), kKeySize);
}

std::string header() {
  std::string h(kMagic, sizeof kMagic);
  uint8_t version[2];
  putWord(version, DupeRing::kVersion);
  h.append(reinterpret_cast<const char*>(version), 2);
  h.append(DupeRing::kHeaderSize - h.size(), '\0');
  return h;
}

}  // namespace

std::string dupeRingPath(const std::string& baseDirectory) { return joinPath(baseDirectory, kDupeRingName); }

uint64_t dupeKey(std::string_view areaTag, std::string_view msgid) {
  uint64_t hash = 0xcbf29ce484222325;
  auto mix = [&hash](std::string_view s) {
    for (char c : s) {
      hash ^= static_cast<uint8_t>(c);
      hash *= 0x100000001b3;
    }
  };
  mix(areaTag);
  mix(std::string_view("\0", 1));  // "AB" "C" and "A" "BC" are two keys
  mix(msgid);
  return hash;
}

std::string_view msgidOfLine(std::string_view line) {
  constexpr std::string_view kLead = "\x01MSGID:";
  if (line.substr(0, kLead.size()) != kLead) return {};
  return trimBlanks(line.substr(kLead.size()));
}

Status DupeRing::load() {
  keys_.clear();
  window_.clear();
  stored_ = 0;
  onDisk_ = -1;
  if (!pathExists(path_)) return Status();
  std::string bytes;
  if (IoResult read = readWholeFile(path_, bytes); !read)
    return Status::failure(ioFailure("Read error on", path_, read));
  if (bytes.size() < kHeaderSize || bytes.compare(0, kHeaderSize, header()) != 0)
    return Status::failure("The dupe ring " + path_ + " is damaged: it has no dupe ring header of format " +
                           std::to_string(kVersion));
  onDisk_ = static_cast<int64_t>(bytes.size());
  // A key cut short at the end is dropped; prepare() cuts the file to match.
  for (size_t at = kHeaderSize; at + kKeySize <= bytes.size(); at += kKeySize) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    add(getQword(p));
  }
  stored_ = keys_.size();
  return Status();
}

Status DupeRing::writeAnew(size_t from) {
  std::string bytes = header();
  bytes.reserve(kHeaderSize + kKeySize * (keys_.size() - from));
  for (size_t i = from; i < keys_.size(); ++i) putKey(bytes, keys_[i]);
  std::string temporary = path_ + kTemporarySuffix;
  if (Status written = writeFileAnew(temporary, bytes); !written.ok()) return written;
  // The new name needs no sync of its own: the journal's start record, which
  // records the ring's length and is the first thing to rely on it, syncs the
  // same directory. Lost before that, the old ring (or none) is still whole.
  if (IoResult renamed = renameFile(temporary, path_); !renamed)
    return Status::failure(renameFailure(temporary, path_, renamed));
  keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(from));
  stored_ = keys_.size();
  onDisk_ = fileLength();
  return Status();
}

Status DupeRing::prepare() {
  if (onDisk_ < 0) return writeAnew(0);
  if (stored_ > 2 * size_t{size_}) return writeAnew(stored_ - size_);
  if (onDisk_ == fileLength()) return Status();
  File file;
  IoResult cut = file.open(path_, File::Mode::kReadWrite);
  if (cut) cut = file.truncate(fileLength());
  if (cut) cut = file.sync();
  if (IoResult closed = file.close(); cut && !closed) cut = closed;
  if (!cut) return Status::failure(ioFailure("Write error on", path_, cut));
  onDisk_ = fileLength();
  return Status();
}

void DupeRing::leave(uint64_t key) {
  auto found = window_.find(key);
  if (--found->second == 0) window_.erase(found);
}

void DupeRing::add(uint64_t key) {
  keys_.push_back(key);
  enter(key);
  if (keys_.size() > size_) leave(keys_[keys_.size() - 1 - size_]);
}

void DupeRing::rollBack(size_t mark) {
  while (keys_.size() > std::max(mark, stored_)) {
    leave(keys_.back());
    if (keys_.size() > size_) enter(keys_[keys_.size() - 1 - size_]);
    keys_.pop_back();
  }
}

Status DupeRing::store() {
  if (stored_ == keys_.size()) return Status();
  std::string bytes;
  bytes.reserve(kKeySize * (keys_.size() - stored_));
  for (size_t i = stored_; i < keys_.size(); ++i) putKey(bytes, keys_[i]);
  File file;
  IoResult written = file.open(path_, File::Mode::kReadWrite);
  if (written) written = file.writeAt(fileLength(), bytes.data(), bytes.size());
  if (written) written = file.sync();
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written) return Status::failure(ioFailure("Write error on", path_, written));
  stored_ = keys_.size();
  onDisk_ = fileLength();
  return Status();
}

}  // namespace mv
