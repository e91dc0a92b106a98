#include "common/index_rebuild.h"

#include <algorithm>
#include <string_view>

#include "common/byte_order.h"
#include "common/pstring.h"

namespace mv {
namespace {

constexpr size_t kWhoTo = 42;  // offset of whoTo in a header
constexpr size_t kNameCapacity = 35;

bool deleted(const uint8_t* h) { return h[24] & MessageAttribute::Deleted; }

}  // namespace

void encodeIndexEntries(const uint8_t* h, uint8_t* index, uint8_t* toIndex) {
  bool gone = deleted(h);
  putWord(index, gone ? kDeletedIndexNumber : getWord(h));
  index[2] = h[26];
  const uint8_t* whoTo = h + kWhoTo;
  std::string_view name = gone ? kDeletedToIndex
                          : (h[24] & MessageAttribute::Received)
                              ? kReceivedToIndex
                              : std::string_view(reinterpret_cast<const char*>(whoTo + 1),
                                                 std::min<size_t>(whoTo[0], kNameCapacity));
  writePString(toIndex, kNameCapacity, name);
}

void InfoFromHeaders::add(const uint8_t* h) {
  if (deleted(h)) return;
  uint16_t number = getWord(h);
  if (counted_.totalMessages++ == 0 || number < lowest_) lowest_ = number;
  counted_.highMessage = std::max(counted_.highMessage, number);
  if (h[26] >= 1 && h[26] <= counted_.boardCounts.size()) ++counted_.boardCounts[h[26] - 1];
}

MessageInfo InfoFromHeaders::info(const MessageInfo& old) const {
  MessageInfo info = counted_;
  info.highMessage = std::max(info.highMessage, old.highMessage);
  info.lowMessage =
      old.lowMessage == 0 || info.totalMessages == 0 || old.lowMessage <= lowest_ ? old.lowMessage : lowest_;
  return info;
}

}  // namespace mv
