#include "common/stored_message.h"

#include <algorithm>
#include <cerrno>

#include "common/byte_order.h"
#include "common/pstring.h"

namespace mv {

void StoredMessage::encode(uint8_t* b) const {
  writeZString(b + 0, 36, fromUserName);
  writeZString(b + 36, 36, toUserName);
  writeZString(b + 72, 72, subject);
  writeZString(b + 144, 20, dateTime);
  putWord(b + 164, timesRead);
  putWord(b + 166, destNode);
  putWord(b + 168, origNode);
  putWord(b + 170, cost);
  putWord(b + 172, origNet);
  putWord(b + 174, destNet);
  putWord(b + 176, destZone);
  putWord(b + 178, origZone);
  putWord(b + 180, destPoint);
  putWord(b + 182, origPoint);
  putWord(b + 184, replyTo);
  putWord(b + 186, attribute);
  putWord(b + 188, nextReply);
}

StoredMessage StoredMessage::decode(const uint8_t* b) {
  StoredMessage m;
  m.fromUserName = readZString(b + 0, 36);
  m.toUserName = readZString(b + 36, 36);
  m.subject = readZString(b + 72, 72);
  m.dateTime = readZString(b + 144, 20);
  m.timesRead = getWord(b + 164);
  m.destNode = getWord(b + 166);
  m.origNode = getWord(b + 168);
  m.cost = getWord(b + 170);
  m.origNet = getWord(b + 172);
  m.destNet = getWord(b + 174);
  m.destZone = getWord(b + 176);
  m.origZone = getWord(b + 178);
  m.destPoint = getWord(b + 180);
  m.origPoint = getWord(b + 182);
  m.replyTo = getWord(b + 184);
  m.attribute = getWord(b + 186);
  m.nextReply = getWord(b + 188);
  return m;
}

std::string storedMessageName(uint16_t number) { return std::to_string(number) + ".msg"; }

long storedMessageNumber(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  std::string_view stem = fileName.substr(0, dot);
  if (stem.empty()) return -1;
  constexpr long kAboveAnyWord = 1000000;  // long digit runs stop growing here
  long n = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return -1;
    n = std::min(n * 10 + (c - '0'), kAboveAnyWord);
  }
  return n;
}

StoredMessageListing listStoredMessages(std::string_view dir) {
  StoredMessageListing listing;
  std::vector<std::string> names;
  listing.listed = listFiles(dir, "*.MSG", names);
  for (std::string& name : names) {
    long number = storedMessageNumber(name);
    if (number < 0) {
      listing.notNumbered.push_back(std::move(name));
    } else if (number <= 0xFFFF) {
      listing.inUse[static_cast<size_t>(number)] = true;
      listing.highest = std::max(listing.highest, static_cast<uint16_t>(number));
    }
  }
  return listing;
}

std::string notNumberedMessageLine(std::string_view fileName) {
  return "Netmail-Filename-error, check *.msg files: " + std::string(fileName) + " skipped";
}

bool storedMessageExists(std::string_view dir, uint16_t number) {
  // resolveName finds the file in any letter case.
  return pathExists(resolveName(dir, storedMessageName(number)));
}

PublishedMessage publishStoredMessage(std::string_view dir, const std::string& temporary,
                                      uint16_t& lastNumber, const std::function<bool(uint16_t)>& taken,
                                      const std::function<IoResult(const std::string&)>& beforeTry) {
  PublishedMessage result;
  for (uint32_t number = lastNumber + 1u; number <= 0xFFFF; ++number) {
    if (taken(static_cast<uint16_t>(number))) continue;
    result.path = joinPath(dir, storedMessageName(static_cast<uint16_t>(number)));
    if (result.result = beforeTry(result.path); !result.result) return result;
    result.result = linkFile(temporary, result.path);
    if (result.result) {
      result.status = PublishedMessage::Status::kPublished;
      result.number = static_cast<uint16_t>(number);
      lastNumber = result.number;
      return result;
    }
    // Appeared since the test: go on with the next number. Anything else is a
    // failure of the directory itself.
    if (result.result.error() != EEXIST) return result;
  }
  result.status = PublishedMessage::Status::kNumbersExhausted;
  return result;
}

AddedMessage addStoredMessage(const std::string& dir, const std::string& temporary, const std::string& bytes,
                              uint16_t& lastNumber) {
  AddedMessage added;
  added.written = writeWholeFile(temporary, bytes);
  if (!added.written) {
    static_cast<void>(removeFile(temporary));
    return added;
  }
  added.published = publishStoredMessage(
      dir, temporary, lastNumber, [&dir](uint16_t number) { return storedMessageExists(dir, number); },
      [](const std::string&) { return IoResult(); });
  // Published or not, the temporary name goes.
  added.removed = removeFile(temporary);
  if (added.published.status == PublishedMessage::Status::kPublished && added.removed)
    added.synced = syncDirectory(dir);
  return added;
}

}  // namespace mv
