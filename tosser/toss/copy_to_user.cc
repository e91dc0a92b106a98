#include "tosser/toss/copy_to_user.h"

#include <string>

#include "common/cp437_upper_case.h"
#include "common/text_search.h"

namespace mv {
namespace {

// The field a rule searches; nullptr for a rule not in use.
const std::string* searchedField(const CopyRule& rule, const PackedMessage& message) {
  switch (rule.SearchField) {
    case 1: return &message.fromUserName;
    case 2: return &message.toUserName;
    case 3: return &message.subject;
    default: return nullptr;
  }
}

// The characters of the stored text in `count` blocks from `first`: every block
// but the last is full.
uint64_t storedLength(MessageBase& base, uint32_t first, uint32_t count) {
  if (count == 0) return 0;
  TextBlock last;
  requireStored(base, base.readTextBlock(first + count - 1, last));
  return uint64_t{count - 1} * TextBlock::kCapacity + last.length;
}

void storeCopy(TossRun& toss, MessageBase& base, std::string_view rawAreaText, uint8_t board,
               MessageHeader& header) {
  uint32_t first = header.startBlock;
  uint32_t count = header.blockCount;
  std::string areaLine = "\r\nAREA: " + std::string(rawAreaText) + "\r\n";
  // A message that only just fits leaves no room for the area lines of a copy.
  if (textBlocksFor(areaLine.size() + 2 + storedLength(base, first, count)) > kMaxMessageBlocks) {
    showPacketLine(toss, std::to_string(header.messageNumber) +
                             " Copy to user not made: larger than a message base can hold");
    return;
  }
  ++toss.counters.copies;
  base.beginText();
  requireStored(base, base.appendText(areaLine, true));
  TextBlock block;
  for (uint32_t n = first; n < first + count; ++n) {
    requireStored(base, base.readTextBlock(n, block));
    requireStored(base, base.appendText(block.text(), false));
  }
  requireStored(base, base.finishText());
  header.messageAttributes = 0;
  header.board = board;
  requireStored(base, base.storeMessage(header));
  showPacketLine(toss, std::to_string(header.messageNumber) + " Copy to user");
}

}  // namespace

void copyToUser(TossRun& toss, MessageBase& base, const PackedMessage& message, std::string_view rawAreaText,
                MessageHeader& header) {
  for (const CopyRule& rule : toss.run.config.CopyRules) {
    const std::string* field = searchedField(rule, message);
    // A target outside the base's 200 boards would break its board counts.
    if (!field || rule.TargetBoard < 1 || rule.TargetBoard > kBoards) continue;
    if (findText(rule.SearchText, upperCase(*field)) != 0)
      storeCopy(toss, base, rawAreaText, rule.TargetBoard, header);
  }
}

}  // namespace mv
