#include "tests/support/base_builder.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/byte_image.h"

namespace mvtest {
namespace {

constexpr size_t kBlockSize = 256;
constexpr size_t kBlockCapacity = 255;

std::string field(const std::string& s, size_t capacity) { return pstring(s.substr(0, capacity), capacity); }

void writeBytes(const std::string& path, const std::string& bytes, bool truncate) {
  std::ofstream out(path, std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

uint16_t BaseBuilder::add(const BaseMessage& m) {
  const uint16_t number = ++highMessage_;
  uint16_t start = static_cast<uint16_t>(text_.size() / kBlockSize), count = 0;
  for (size_t at = 0; at < m.text.size(); at += kBlockCapacity, ++count) {
    std::string chars = m.text.substr(at, kBlockCapacity);
    text_ += static_cast<char>(chars.size()) + chars + std::string(kBlockCapacity - chars.size(), '\0');
  }
  if (m.blocks) {
    start = (*m.blocks)[0];
    count = (*m.blocks)[1];
  }
  // Offsets 12 to 23 hold the netmail addresses and cost, which echomail leaves 0.
  headers_ += word(number) + word(m.previousReply) + word(m.nextReply) + word(m.timesRead) + word(start) +
              word(count) + std::string(12, '\0') + static_cast<char>(m.attributes) +
              static_cast<char>(m.netAttributes) + static_cast<char>(m.board) + field(m.postTime, 5) +
              field(m.postDate, 8) + field(m.whoTo, 35) + field(m.whoFrom, 35) + field(m.subject, 72);
  index_ += word(number) + static_cast<char>(m.board);
  toIndex_ += field(m.whoTo, 35);
  if (m.board >= 1 && m.board <= boardCounts_.size()) ++boardCounts_[m.board - 1];
  return number;
}

std::string BaseBuilder::info() const {
  std::string bytes = word(0) + word(highMessage_) + word(highMessage_);  // low, high, total
  for (uint16_t count : boardCounts_) bytes += word(count);
  return bytes;
}

void BaseBuilder::write(const std::string& dir) { writeFrom(dir, Sizes{}, true); }

void BaseBuilder::append(const std::string& dir) { writeFrom(dir, written_, false); }

void BaseBuilder::writeFrom(const std::string& dir, const Sizes& from, bool truncate) {
  writeBytes(dir + "/MSGHDR.BBS", headers_.substr(from.headers), truncate);
  writeBytes(dir + "/MSGTXT.BBS", text_.substr(from.text), truncate);
  writeBytes(dir + "/MSGIDX.BBS", index_.substr(from.index), truncate);
  writeBytes(dir + "/MSGTOIDX.BBS", toIndex_.substr(from.toIndex), truncate);
  writeBytes(dir + "/MSGINFO.BBS", info(), true);
  written_ = sizes();
}

}  // namespace mvtest
