// A message base put together message by message for the tests, the bytes of
// every record written out here from the record layouts of the Hudson base,
// without the base code under test, so that a fault in that code's records
// shows up against it. It gives a consistent set of files: headers, text
// blocks, both index files and MSGINFO.BBS.
//
//   BaseBuilder b;
//   b.add({.board = 3, .text = "Hello\r * Origin: here\r"});
//   b.write(point.msgbase());
//
// A base that a program has changed since it was written grows with append,
// which adds only the messages added since.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mvtest {

// One message. The defaults make a local outgoing echomail message in board 2.
struct BaseMessage {
  uint8_t board = 2;
  uint8_t attributes = 0x60;                      // local outgoing echomail
  std::string text = "Hello\r * Origin: here\r";  // stored as given, in blocks of 255 characters
  std::string whoTo = "All";                      // the strings cut to their fields' capacities
  std::string whoFrom = "Joe Point";
  std::string subject = "Greetings";
  std::string postDate = "03-05-91";
  std::string postTime = "21:14";
  uint16_t previousReply = 0;
  uint16_t nextReply = 0;
  uint16_t timesRead = 0;
  uint8_t netAttributes = 0;
  // The header's first text block and block count in place of those of its
  // text, which is stored all the same: blocks past the end of MSGTXT.BBS, a
  // header without text ({start, 0} with an empty text).
  std::optional<std::array<uint16_t, 2>> blocks = std::nullopt;
};

class BaseBuilder {
 public:
  // Appends the message; its number is its position + 1, which it returns.
  // MSGINFO.BBS counts it as the next message, in its board when that is 1..200.
  uint16_t add(const BaseMessage& m);

  // Writes MSGHDR.BBS, MSGTXT.BBS, MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS
  // into dir anew.
  void write(const std::string& dir);
  // Appends the records of the messages added since the last write or append
  // to the four record files in dir and writes MSGINFO.BBS anew.
  void append(const std::string& dir);

  // The files' bytes.
  const std::string& headers() const { return headers_; }
  const std::string& text() const { return text_; }
  const std::string& index() const { return index_; }
  const std::string& toIndex() const { return toIndex_; }
  std::string info() const;

 private:
  struct Sizes {
    size_t headers = 0, text = 0, index = 0, toIndex = 0;
  };
  Sizes sizes() const { return {headers_.size(), text_.size(), index_.size(), toIndex_.size()}; }
  void writeFrom(const std::string& dir, const Sizes& from, bool truncate);

  std::string headers_, text_, index_, toIndex_;
  uint16_t highMessage_ = 0;
  std::array<uint16_t, 200> boardCounts_{};
  Sizes written_;
};

}  // namespace mvtest
