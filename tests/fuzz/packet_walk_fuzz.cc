// The toss of one packet: the input is the packet, tossed into an empty base
// and netmail directory with the point's configuration. Afterwards the base and
// the netmail directory must be whole (support/tossed_base_check.h) and hold
// exactly what the rules give for the packet (support/toss_model.h): every
// message the toss counted, with its header and text, the copies, the netmail
// files byte for byte. A packet not processed must be left in place as it
// came, with nothing tossed from it; a damaged one set aside whole, with the
// messages before the damage tossed.
//
// The options of the run come from the first byte of the packet's product data
// (offset 54), which the toss itself ignores: bit 0 /CS, bit 1 /IO, bit 2 /UC,
// bit 3 /NO. So every input is a packet as it would arrive, and the fuzzer can
// still reach the options' paths.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/packet.h"
#include "common/set_aside.h"
#include "common/stored_message.h"
#include "platform/files.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/fuzz/support/fuzz_point.h"
#include "tests/fuzz/support/toss_model.h"
#include "tests/fuzz/support/tossed_base_check.h"
#include "tosser/error_exit.h"
#include "tosser/toss/process_packet.h"

namespace {

constexpr char kPacketName[] = "fuzz.pkt";

mv::RunOptions optionsOf(const uint8_t* data, size_t size) {
  mv::RunOptions options;
  uint8_t bits = size > 54 ? data[54] : 0;
  options.CutSeenBy = bits & 1;
  options.ImportOutgoing = bits & 2;
  options.UserCopy = bits & 4;
  options.AllPackets = !(bits & 8);
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mvfuzz::FuzzPoint point;
  std::string_view packet(reinterpret_cast<const char*>(data), size);
  const std::string packetPath = mv::joinPath(point.path("in"), kPacketName);
  mvfuzz::writeFileContents(packetPath, packet);

  mv::Run run;
  mvfuzz::prepareRun(run, point.record(), point.baseFiles());
  run.options = optionsOf(data, size);
  mv::TossRun toss(run);
  // The packet was written a moment ago: toss it without waiting for it to settle.
  toss.settings.settleWait = std::chrono::seconds(0);
  {
    // The inbound scan hands every packet over from within the inbound.
    mvfuzz::InDirectory inbound(point.path("in"));
    try {
      mv::processPacket(toss, kPacketName);
      mv::endGroup(toss);
    } catch (const mv::ProgramExit& exit) {
      // A packet may be refused, but nothing in it may end the run of a sound point.
      mvfuzz::check(false, "the packet ended the run with exit code " + std::to_string(exit.code));
    }
  }

  uint32_t messages = mvfuzz::checkTossedBase(point.baseFiles());
  uint32_t netmail = mvfuzz::checkNetmailFolder(point.path("netmail"));
  mvfuzz::ModelToss model = mvfuzz::modelToss(run, packet);
  const std::string setAsidePath = mv::setAsidePath(point.path("in"), kPacketName);
  mvfuzz::check(model.setAside == mv::pathExists(setAsidePath), "the packet was set aside against the rules");
  mvfuzz::check((model.processed || model.setAside) != mv::pathExists(packetPath),
                "the packet was processed or left against the rules");
  mvfuzz::check(messages == model.headers.size() && netmail == model.netmail.size(),
                "the toss stored other messages than the rules give");
  std::vector<mvfuzz::TossedMessage> stored = mvfuzz::tossedMessages(point.baseFiles());
  for (uint32_t k = 0; k < messages; ++k) {
    mvfuzz::check(stored[k].header == model.headers[k], "a stored header is not the one the rules give");
    mvfuzz::check(stored[k].text == model.texts[k], "a stored text is not the one the rules give");
  }
  for (uint32_t n = 0; n < netmail; ++n) {
    std::string name = mv::storedMessageName(static_cast<uint16_t>(n + 1));
    mvfuzz::check(mvfuzz::fileContents(mv::joinPath(point.path("netmail"), name)) == model.netmail[n],
                  "a netmail file is not the one the rules give");
  }
  if (mv::pathExists(setAsidePath))
    mvfuzz::check(mvfuzz::fileContents(setAsidePath) == packet, "a packet set aside is not the packet");
  if (mv::pathExists(packetPath)) {
    mvfuzz::check(mvfuzz::fileContents(packetPath) == packet, "a packet left in place is not the packet");
    mvfuzz::check(messages == 0 && netmail == 0, "a packet left in place has had messages tossed");
  } else {
    mvfuzz::check(messages == toss.counters.echomail + toss.counters.copies,
                  "the base does not hold every echomail message and copy tossed");
    mvfuzz::check(netmail == toss.counters.netmail,
                  "the netmail directory does not hold every netmail message");
  }
  mvfuzz::checkOnlyFiles(point.path("in"),
                         {kPacketName, std::string(kPacketName) + mv::kSetAsideSuffix,
                          std::string(kPacketName) + mv::kSetAsideSuffix + mv::kReasonSuffix},
                         "the toss left a file in the inbound");
  mvfuzz::checkOnlyFiles(point.path("msgbase"),
                         {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"},
                         "the toss left a file beside the base");

  point.resetBase();
  point.emptyDirectory("in");
  point.emptyDirectory("netmail");
  return 0;
}
