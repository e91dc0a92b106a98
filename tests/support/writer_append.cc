#include "tests/support/writer_append.h"

#include <stdexcept>

#include "common/base_files.h"
#include "common/base_writer.h"

namespace mvtest {

void appendThroughBaseWriter(const PointDir& point, const std::vector<BaseMessage>& messages) {
  mv::MessageBase base;
  if (base.openBase(mv::baseFileNames(point.msgbase())) != mv::BaseOpenStatus::kOpened)
    throw std::runtime_error("cannot open the test base");
  for (const BaseMessage& m : messages) {
    if (m.blocks) throw std::invalid_argument("the base writer stores a message's own text");
    base.beginText();
    mv::MessageHeader h;
    h.previousReply = m.previousReply;
    h.nextReply = m.nextReply;
    h.timesRead = m.timesRead;
    h.messageAttributes = m.attributes;
    h.netAttributes = m.netAttributes;
    h.board = m.board;
    h.postTime = m.postTime;
    h.postDate = m.postDate;
    h.whoTo = m.whoTo;
    h.whoFrom = m.whoFrom;
    h.subject = m.subject;
    if (!base.appendText(m.text, false) || !base.finishText() || !base.storeMessage(h))
      throw std::runtime_error("cannot store a test message");
  }
  if (!base.closeBase()) throw std::runtime_error("cannot close the test base");
}

}  // namespace mvtest
