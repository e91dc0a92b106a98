// The toss's line filter where it works: on the text of an echomail message as
// the toss stores it. The first input byte gives the options (bit 0 /CS, bit 1
// /IO); the rest, up to a NUL or its end, is what follows "AREA:" in a packed
// message's text, and a NUL ends it. The toss reads it from a packet file into
// an empty base. The stored text must be the one the rules give when followed
// line by line (support/toss_model.h), and the toss must read the text up to
// its NUL and not a byte further.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/packet_reader.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_point.h"
#include "tests/fuzz/support/toss_model.h"
#include "tests/fuzz/support/tossed_base_check.h"
#include "tosser/toss/echomail_toss.h"

namespace {

constexpr char kAfterText = 'M';  // the byte the packet holds after the text's NUL

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mvfuzz::FuzzPoint point;
  if (size == 0) return 0;
  mv::Run run;
  mvfuzz::prepareRun(run, point.record(), point.baseFiles());
  run.options.CutSeenBy = data[0] & 1;
  run.options.ImportOutgoing = data[0] & 2;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string afterLead(input.substr(0, input.find('\0')));
  std::string packetPath = point.path("in/text.pkt");
  mvfuzz::writeFileContents(packetPath,
                            std::string(mv::PacketHeader::kSize, '\0') + afterLead + '\0' + kAfterText);

  mv::TossRun toss(run);
  mv::PacketReader reader;
  mv::PacketHeader header;
  mvfuzz::check(reader.openPacket(packetPath, header) == mv::PacketOpenStatus::kOpened,
                "cannot open the packet");
  mvfuzz::check(toss.base.openBase(run.baseFiles) == mv::BaseOpenStatus::kOpened, "cannot open the base");
  try {
    mv::tossEchomail(toss, toss.base, mv::PackedMessage{}, reader);
  } catch (const mv::PacketFailure& failure) {
    mvfuzz::check(false, "the toss refused the message: " + failure.message);
  } catch (const mv::PacketDamage& damage) {
    mvfuzz::check(false, "the toss found a whole message damaged: " + damage.reason);
  }
  mvfuzz::check(reader.readByte() == kAfterText, "the toss did not read the text exactly up to its NUL");
  reader.closePacket();
  mvfuzz::check(toss.base.closeBase(), "cannot close the base");

  mvfuzz::check(mvfuzz::checkTossedBase(run.baseFiles) == 1, "the message was not stored");
  mvfuzz::check(mvfuzz::tossedMessages(run.baseFiles)[0].text == mvfuzz::modelEchomail(run, afterLead).text,
                "the stored text is not the one the rules give");
  point.resetBase();
  return 0;
}
