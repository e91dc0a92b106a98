// A run that dies or fails at any step loses and doubles nothing. The tests'
// copy of the tosser, merivond-faults, makes its Nth file operation fail or ends
// the process there at once; for every N a small but complete toss (a bundle of
// three packets: echomail, netmail, copies to the user) and a scan with two
// routes are run that way, then run again with the real merivond until they are
// done, and what they leave must be exactly what an undisturbed run leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/base_records.h"
#include "common/packet.h"
#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::commandLine;
using mvtest::CommandResult;
using mvtest::kSanitizerOptions;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;

using Files = std::map<std::string, std::string>;

constexpr int kShards = 4;

enum class Fault { kKill, kFail, kFailOn };

const char* actionName(Fault fault) {
  switch (fault) {
    case Fault::kKill: return "kill";
    case Fault::kFail: return "fail";
    case Fault::kFailOn: return "fail-on";
  }
  return "";
}

struct Trial {
  Fault fault;
  int shard;
  bool binkley = false;  // the scan with a Binkley-style mailer, and netmail out
};

std::string trialName(const ::testing::TestParamInfo<Trial>& info) {
  std::string name = actionName(info.param.fault);
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return (info.param.binkley ? "binkley" : "") + name + "Shard" + std::to_string(info.param.shard);
}

std::vector<Trial> allTrials() {
  std::vector<Trial> trials;
  for (Fault fault : {Fault::kKill, Fault::kFail, Fault::kFailOn})
    for (int shard = 0; shard < kShards; ++shard) trials.push_back({fault, shard});
  return trials;
}

std::vector<Trial> scanTrials() {
  std::vector<Trial> trials = allTrials();
  for (Fault fault : {Fault::kKill, Fault::kFail})
    for (int shard = 0; shard < kShards; ++shard) trials.push_back({fault, shard, true});
  return trials;
}

// The files of a point directory that a run must leave as an undisturbed run
// leaves them, and the names no run may leave behind.
struct PointState {
  Files base;
  Files netmail;
  Files inbound;
  std::vector<std::string> leftovers;

  static PointState of(const PointDir& point) {
    PointState state;
    state.base = mvtest::directoryContents(point.msgbase());
    state.base.erase("merivond.lck");
    state.netmail = mvtest::directoryContents(point.netmail());
    state.inbound = mvtest::directoryContents(point.inbound());
    for (const std::string& dir : {point.msgbase(), point.netmail(), point.inbound(), point.outbound()})
      for (const auto& [name, bytes] : mvtest::directoryContents(dir))
        if (name.ends_with(".mvtmp") || name.ends_with(".mvtoss") || name.ends_with(".jnl"))
          state.leftovers.push_back(name);
    // The working directories of unpacked bundles.
    for (const auto& entry : std::filesystem::directory_iterator(point.inbound()))
      if (entry.is_directory()) state.leftovers.push_back(entry.path().filename().string());
    return state;
  }
};

// The environment of a run: the scan's wait for the next second of the clock
// goes ten times as fast. Each run of a sequence starts ten minutes after the
// one before, as a later scan would: a scan names its packets by the clock, and
// one whose clock started back in the time of the scan before could give a
// packet the name of one that waits in the bundle.
std::vector<std::string> environmentOf(const std::vector<std::string>& arguments, int sequence = 0) {
  if (arguments.front() != "S") return kSanitizerOptions;
  return mvtest::withFakeClock(kSanitizerOptions, "@2026-12-21 10:" + std::to_string(sequence) + "0:00 x10");
}

// Runs the program with the fault at operation n; returns its exit code.
int runWithFault(const PointDir& point, const std::vector<std::string>& arguments, Fault fault, long n) {
  std::vector<std::string> argv = commandLine(MV_MERIVOND_FAULTS, arguments);
  std::vector<std::string> environment = environmentOf(arguments);
  environment.push_back("MV_FAULT_AT=" + std::to_string(n));
  environment.push_back(std::string("MV_FAULT_ACTION=") + actionName(fault));
  environment.push_back("MV_FAULT_ERRNO=28");  // ENOSPC: a disk that is full
  return mvtest::runCommand(point.root(), argv, environment).exitCode;
}

// A toss that set a packet aside ends with 88 once everything else is done.
bool setAsideTheRestDone(const CommandResult& r) {
  return r.exitCode == 88 && r.output.ends_with(" as *.bad, the reasons in *.bad.why\n");
}

// The number of file operations of an undisturbed run.
long operationsOf(const PointDir& point, const std::vector<std::string>& arguments) {
  TempDir count;
  std::vector<std::string> argv = commandLine(MV_MERIVOND_FAULTS, arguments);
  std::vector<std::string> environment = environmentOf(arguments);
  environment.push_back("MV_FAULT_COUNT=" + count.file("n"));
  CommandResult r = mvtest::runCommand(point.root(), argv, environment);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || setAsideTheRestDone(r)) << r.output;
  return std::stol(readFile(count.file("n")));
}

// Runs the real program until it has nothing more to do: at most three runs,
// none of which may fail; a toss that set a packet aside (and says so) ends
// with 88 all the same. Returns false when one failed.
bool runUntilDone(const PointDir& point, const std::vector<std::string>& arguments, int nothingLeft,
                  std::string& output) {
  for (int run = 0; run < 3; ++run) {
    CommandResult r = mvtest::runCommand(point.root(), commandLine(MV_MERIVOND, arguments),
                                         environmentOf(arguments, run + 1));
    output += r.output;
    if (r.exitCode == nothingLeft) return true;
    if (r.exitCode != 0 && !setAsideTheRestDone(r)) return false;
  }
  return false;
}

// --- the toss -------------------------------------------------------------------

class CrashToss : public ::testing::TestWithParam<Trial> {
 protected:
  void SetUp() override {
    // The bundle is made once, so that every point gets the same bytes.
    TempDir staging;
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-j", staging.file("bundle.zip")};
    for (const auto& [name, bytes] : packets()) {
      writeFile(staging.file(name), bytes);
      argv.push_back(staging.file(name));
    }
    ASSERT_EQ(mvtest::runCommand(staging.path(), argv).exitCode, 0);
    bundle = readFile(staging.file("bundle.zip"));
  }

  static std::vector<std::pair<std::string, std::string>> packets() {
    using mvtest::echomail;
    using mvtest::netmail;
    PacketBuilder a({0, 3250, 7, 0});
    a.message(echomail("MY.ECHO", "Hello\r\n * Origin: there (250/12)\r\n"))
        .message(netmail("A netmail\r\n"))
        .terminator();
    mvtest::TestMessage toSmith = echomail("OTHER.ECHO", "For Smith\r\n");
    toSmith.toUserName = "Joe Smith";
    PacketBuilder b({0, 3250, 7, 0});
    b.message(toSmith).message(echomail("UNKNOWN", "Lost\r\n")).terminator();
    PacketBuilder c({0, 3250, 7, 0});
    c.message(netmail("Second netmail\r\n"))
        .message(echomail("MY.ECHO", std::string(700, 'x') + "\r\n"))
        .terminator();
    // Cut short in its second message: the first is stored, the packet set aside.
    PacketBuilder d({0, 3250, 7, 0});
    d.message(echomail("OTHER.ECHO", "Before the cut\r\n")).message(netmail("Never whole\r\n"));
    return {{"1a.pkt", a.bytes()},
            {"2b.pkt", b.bytes()},
            {"3c.pkt", c.bytes()},
            {"4d.pkt", d.truncatedAt(d.offsets()[1].text + 4)}};
  }

  void makePoint(PointDir& point) const {
    point.createMessageBase();
    point.record.Areas[2] = {"OTHER.ECHO", 0};
    point.record.CopyRules[0] = {2, 5, "SMITH"};
    point.writeRecord();
    writeFile(point.netmail() + "/4.msg", "an older netmail");
    writeFile(point.inbound() + "/0000FFFF.MO0", bundle);
  }

  std::string bundle;
};

TEST_P(CrashToss, EveryStepLeavesWhatAnUndisturbedTossLeaves) {
  const std::vector<std::string> toss = {"T", "/uc"};
  PointState expected;
  long operations = 0;
  {
    PointDir point;
    makePoint(point);
    std::string output;
    ASSERT_TRUE(runUntilDone(point, toss, 2, output)) << output;
    expected = PointState::of(point);
    ASSERT_EQ(expected.inbound.size(), 2u);  // 4d.pkt.bad and the reason beside it
    ASSERT_EQ(expected.inbound.at("4d.pkt.bad"), packets()[3].second);
    ASSERT_EQ(expected.netmail.size(), 3u);
    ASSERT_EQ(expected.base.at("MSGHDR.BBS").size(), 6u * 187);
    ASSERT_TRUE(expected.leftovers.empty());
  }
  {
    PointDir point;
    makePoint(point);
    operations = operationsOf(point, toss);
    ASSERT_GT(operations, 100);
  }
  for (long n = 1 + GetParam().shard; n <= operations; n += kShards) {
    SCOPED_TRACE("fault at file operation " + std::to_string(n));
    PointDir point;
    makePoint(point);
    int exitCode = runWithFault(point, toss, GetParam().fault, n);
    // A run that saw a failure ends with 88, or had nothing to lose by it.
    if ((exitCode == 0 || exitCode == 2) && GetParam().fault != Fault::kKill) {
      PointState state = PointState::of(point);
      EXPECT_EQ(state.base, expected.base);
      EXPECT_EQ(state.netmail, expected.netmail);
    }
    std::string output;
    ASSERT_TRUE(runUntilDone(point, toss, 2, output)) << output;
    PointState state = PointState::of(point);
    EXPECT_EQ(state.base, expected.base) << output;
    EXPECT_EQ(state.netmail, expected.netmail) << output;
    EXPECT_EQ(state.inbound, expected.inbound);
    EXPECT_EQ(state.leftovers, std::vector<std::string>{});
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashToss, ::testing::ValuesIn(allTrials()), trialName);

// --- the scan -------------------------------------------------------------------

// The packed messages of packet bytes (header and terminator off), each as its
// bytes from the type word to the text's NUL.
std::vector<std::string> packedMessages(const std::string& packet) {
  std::vector<std::string> messages;
  size_t at = mv::PacketHeader::kSize;
  while (at + 2 <= packet.size() && packet[at] == 2 && packet[at + 1] == 0) {
    size_t end = at + 14;
    for (int nul = 0; nul < 5 && end != std::string::npos; ++nul) end = packet.find('\0', end) + 1;
    if (end == std::string::npos || end == 0) break;
    messages.push_back(packet.substr(at, end - at));
    at = end;
  }
  return messages;
}

class CrashScan : public ::testing::TestWithParam<Trial> {
 protected:
  // Twelve messages, by turns in MY.ECHO (route 0, 3250/7 via 250/12) and
  // OTHER.ECHO (route 5, the 4d point 2:250/12.7), and one that only carries
  // the outgoing bit. With a Binkley-style mailer also two netmail messages of
  // the point (its FMPT kludge names the point), one to be killed after sending.
  static void makePoint(PointDir& point, bool binkley) {
    point.record.Binkley = binkley;
    if (binkley) {
      for (uint16_t n : {1, 2}) {
        mv::StoredMessage m;
        m.fromUserName = "Joe Point";
        m.toUserName = "AreaFix";
        m.subject = "secret";
        m.dateTime = "20 Dec 26  10:00:00";
        m.origZone = m.destZone = 2;
        m.origNet = m.destNet = 250;
        m.origNode = m.destNode = 12;
        m.origPoint = 7;
        m.attribute = n == 1 ? 0x0181 : 0x0101;
        writeFile(point.netmail() + "/" + std::to_string(n) + ".msg",
                  mvtest::encodedBytes(m) + "\x01" + "FMPT 7\r%LIST " + std::to_string(n) + "\r" + '\0');
      }
    }
    mvtest::makeFourDPoint(point.record.Aka[5]);
    point.record.Areas[2] = {"OTHER.ECHO", 5};
    point.writeRecord();
    point.createMessageBase();
    mvtest::BaseBuilder base;
    for (int k = 0; k < 13; ++k)
      base.add({static_cast<uint8_t>(k % 2 ? 3 : 2), static_cast<uint8_t>(k == 12 ? 0x20 : 0x60),
                "Message " + std::to_string(k + 1) + "\r * Origin: here\r", "All", "Joe Point",
                "Number " + std::to_string(k + 1)});
    base.write(point.msgbase());
  }

  // What the scans have sent, per bundle base name: every packed message of
  // every packet of every bundle, sorted.
  static std::map<std::string, std::vector<std::string>> sentMessages(const PointDir& point) {
    std::map<std::string, std::vector<std::string>> sent;
    for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
      if (name.size() != 12 || name[8] != '.' || !std::isdigit(static_cast<unsigned char>(name[11])))
        continue;
      TempDir unpacked;
      CommandResult r =
          mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", point.outbound() + "/" + name});
      EXPECT_EQ(r.exitCode, 0) << name << r.output;
      for (const auto& [packet, packetBytes] : mvtest::directoryContents(unpacked.path()))
        for (std::string& message : packedMessages(packetBytes))
          sent[name.substr(0, 8)].push_back(std::move(message));
    }
    for (auto& [base, messages] : sent) std::sort(messages.begin(), messages.end());
    return sent;
  }

  // The bundles the flow file lines or the file-attach messages name, sorted:
  // each announced once.
  static std::vector<std::string> announcements(const PointDir& point, bool binkley) {
    std::vector<std::string> bundles;
    auto add = [&bundles](std::string_view path) { bundles.emplace_back(path.substr(path.rfind('/') + 1)); };
    if (binkley) {
      for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound()))
        if (name.ends_with(".dlo"))
          for (size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1)
            add(std::string_view(bytes).substr(at, bytes.find('\r', at) - at));
    } else {
      for (const auto& [name, bytes] : mvtest::directoryContents(point.netmail()))
        add(std::string_view(bytes).substr(72, bytes.find('\0', 72) - 72));
    }
    std::sort(bundles.begin(), bundles.end());
    return bundles;
  }
};

TEST_P(CrashScan, EveryStepLeavesWhatAnUndisturbedScanLeaves) {
  const std::vector<std::string> scan = {"S"};
  const bool binkley = GetParam().binkley;
  std::map<std::string, std::vector<std::string>> expectedSent;
  std::vector<std::string> expectedAnnouncements;
  std::string expectedHeaders;
  Files expectedNetmail;
  long operations = 0;
  {
    PointDir point;
    makePoint(point, binkley);
    std::string output;
    ASSERT_TRUE(runUntilDone(point, scan, 1, output)) << output;
    expectedSent = sentMessages(point);
    ASSERT_EQ(expectedSent.size(), 2u);
    ASSERT_EQ(expectedSent.begin()->second.size(), 6u);
    ASSERT_EQ(expectedSent.rbegin()->second.size(), binkley ? 8u : 6u);
    expectedAnnouncements = announcements(point, binkley);
    ASSERT_EQ(expectedAnnouncements.size(), 2u);
    expectedHeaders = readFile(point.msgbase() + "/MSGHDR.BBS");
    if (binkley) {
      expectedNetmail = mvtest::directoryContents(point.netmail());
      ASSERT_EQ(expectedNetmail.size(), 1u);  // 1.msg killed, 2.msg marked sent
    }
    ASSERT_TRUE(PointState::of(point).leftovers.empty());
  }
  {
    PointDir point;
    makePoint(point, binkley);
    operations = operationsOf(point, scan);
    ASSERT_GT(operations, 50);
  }
  for (long n = 1 + GetParam().shard; n <= operations; n += kShards) {
    SCOPED_TRACE("fault at file operation " + std::to_string(n));
    PointDir point;
    makePoint(point, binkley);
    runWithFault(point, scan, GetParam().fault, n);
    std::string output;
    ASSERT_TRUE(runUntilDone(point, scan, 1, output)) << output;
    EXPECT_EQ(sentMessages(point), expectedSent) << output;
    EXPECT_EQ(announcements(point, binkley), expectedAnnouncements) << output;
    EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), expectedHeaders) << output;
    if (binkley) {
      EXPECT_EQ(mvtest::directoryContents(point.netmail()), expectedNetmail) << output;
    }
    EXPECT_EQ(PointState::of(point).leftovers, std::vector<std::string>{}) << output;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashScan, ::testing::ValuesIn(scanTrials()), trialName);

// A scan whose boss stays busy carries its packets from journal to journal,
// their marks long cleared: a kill at any step of a scan that replaces such a
// journal with its own loses none of them, and once the mailer lets go every
// message goes out once.
class CarriedScan : public CrashScan {
 protected:
  static constexpr const char* kFlag = "/out/00fa000c.bsy";

  // The point with its packets waiting in the journal for the busy mailer.
  static void makeWaitingPoint(PointDir& point) {
    makePoint(point, true);
    writeFile(point.root() + kFlag, std::to_string(getpid()) + "\n");
    CommandResult r = mvtest::runCommand(point.root(), commandLine(MV_MERIVOND, {"S"}), busyEnvironment());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(mvtest::fileExists(point.msgbase() + "/merivond-scan.jnl")) << r.output;
  }

  static std::vector<std::string> busyEnvironment(int sequence = 0) {
    std::vector<std::string> environment = environmentOf({"S"}, sequence);
    environment.push_back("MERIVOND_BUSY_WAIT=0");
    return environment;
  }
};

TEST_P(CarriedScan, AKillWhileTheJournalOfWaitingPacketsIsReplacedLosesNothing) {
  std::map<std::string, std::vector<std::string>> expectedSent;
  std::vector<std::string> expectedAnnouncements;
  long operations = 0;
  {
    PointDir point;
    makeWaitingPoint(point);
    TempDir count;
    std::vector<std::string> environment = busyEnvironment(1);
    environment.push_back("MV_FAULT_COUNT=" + count.file("n"));
    CommandResult r = mvtest::runCommand(point.root(), commandLine(MV_MERIVOND_FAULTS, {"S"}), environment);
    ASSERT_EQ(r.exitCode, 1) << r.output;  // nothing new; the packets wait on
    operations = std::stol(readFile(count.file("n")));
    std::filesystem::remove(point.root() + kFlag);
    std::string output;
    ASSERT_TRUE(runUntilDone(point, {"S"}, 1, output)) << output;
    expectedSent = sentMessages(point);
    ASSERT_EQ(expectedSent.size(), 2u);
    expectedAnnouncements = announcements(point, true);
    ASSERT_EQ(expectedAnnouncements.size(), 2u);
  }
  for (long n = 1 + GetParam().shard; n <= operations; n += kShards) {
    SCOPED_TRACE("kill at file operation " + std::to_string(n));
    PointDir point;
    makeWaitingPoint(point);
    std::vector<std::string> environment = busyEnvironment(1);
    environment.push_back("MV_FAULT_AT=" + std::to_string(n));
    environment.push_back("MV_FAULT_ACTION=kill");
    mvtest::runCommand(point.root(), commandLine(MV_MERIVOND_FAULTS, {"S"}), environment);
    std::filesystem::remove(point.root() + kFlag);
    std::string output;
    ASSERT_TRUE(runUntilDone(point, {"S"}, 1, output)) << output;
    EXPECT_EQ(sentMessages(point), expectedSent) << output;
    EXPECT_EQ(announcements(point, true), expectedAnnouncements) << output;
    EXPECT_EQ(PointState::of(point).leftovers, std::vector<std::string>{}) << output;
    if (HasFailure()) break;
  }
}

std::vector<Trial> killShards() {
  std::vector<Trial> trials;
  for (int shard = 0; shard < kShards; ++shard) trials.push_back({Fault::kKill, shard, true});
  return trials;
}

INSTANTIATE_TEST_SUITE_P(Faults, CarriedScan, ::testing::ValuesIn(killShards()), trialName);

}  // namespace
