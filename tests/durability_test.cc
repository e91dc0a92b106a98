// Mail survives a power cut at every step of the runs that change it: the toss
// (also the toss of a second delivery after a cut), the scan with either kind
// of mailer, mvbase post and mvbase pack. A trial cuts the power during one
// run, then lets the runs go on, each of them cut off at its end as well, until
// the point has nothing left to do; then every message is there exactly once:
// in the base or the netmail folder, or in a bundle that the mailer is told of.
// The toss and the post also meet a message that a reader saved without
// syncing it, and after the toss comes the next delivery, whose toss is killed
// while it stores its netmail; another toss takes two groups. After the scan a reader marks a message for
// export again, and nothing but bundles and flow files may stay in the
// outbound; a further scan with a Binkley-style mailer adds to the bundles
// that one before it left waiting, in the same second, as the next one does.
//
// The power goes off in two ways:
// - the test builds' own (MV_FAULT_LOSE_UNSYNCED): every file and directory a
//   run touched goes back to what its syncs brought to the disk. Only a sync
//   changes that, so a cut just before each sync and one at the end of the run
//   try every state a cut can leave;
// - a real one: the mail directories on an ext4 file system in a loop device,
//   shut down without flushing its journal after every run, the first one
//   killed just before one sync in a stride that leaves about kExt4Cuts cuts.
//   It needs root and a loop device, and skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/base_files.h"
#include "common/base_records.h"
#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/loop_disk.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"
#include "tests/support/writer_append.h"

namespace {

using mvtest::CommandResult;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::writeFile;

constexpr int kShards = 3;
constexpr long kExt4Cuts = 12;

enum class Power { kSteady, kModel, kExt4 };

// scripts/sync-mutations steers the trials through the environment: the sync
// that the run under test is to lack (MV_FAULT_SKIP_SYNC) and the file that the
// undisturbed run logs its syncs to (MV_FAULT_SYNC_LOG). They are taken out of
// the environment that the runs inherit, so that only the run they are meant
// for gets them.
std::vector<std::string> takenFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  std::vector<std::string> taken;
  if (value) taken.push_back(std::string(name) + "=" + value);
  unsetenv(name);
  return taken;
}

const std::vector<std::string> kSkipSync = takenFromEnvironment("MV_FAULT_SKIP_SYNC");
const std::vector<std::string> kSyncLog = takenFromEnvironment("MV_FAULT_SYNC_LOG");

// A run of a test build of merivond or mvbase.
struct Invocation {
  const char* program;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
  // Every run at the same second: only the serial number keeps MSGIDs apart.
  bool stoppedClock = false;
};

const Invocation kToss{MV_MERIVOND_FAULTS, {"T"}, {}};
const Invocation kScan{MV_MERIVOND_FAULTS, {"S"}, {}};
const Invocation kScanAtOnce{MV_MERIVOND_FAULTS, {"S"}, {}, true};
const Invocation kCheck{MV_MVBASE_FAULTS, {"check"}, {}};
const Invocation kPack{MV_MVBASE_FAULTS, {"pack"}, {}};
const Invocation kPost{MV_MVBASE_FAULTS,
                       {"post", "--area", "MY.ECHO", "--to", "All", "--subject", "Posted"},
                       "Two blocks of text: " + std::string(300, 'p') + "\n",
                       true};
const Invocation kPostAgain{MV_MVBASE_FAULTS,
                            {"post", "--area", "MY.ECHO", "--to", "All", "--subject", "Posted later"},
                            "The next one\n",
                            true};

// One trial: a point, the power it runs on, and what its runs said.
class Trial {
 public:
  Trial(Power power, mvtest::LoopDisk* disk, const std::string& mailRoot)
      : point(mailRoot), power_(power), disk_(disk) {}

  // The run under test: to its end, or killed where MV_FAULT_AT=`killAt` says
  // (empty: nowhere), then the power is cut. It alone lacks the sync that
  // kSkipSync names; with `unsynced` the files notSynced names are not on the
  // disk yet.
  void runFirst(const Invocation& invocation, const std::string& killAt, bool unsynced);
  // Tells the model what the disk holds of a file that a program changed
  // before the run without syncing it: what `copy` holds.
  void notSynced(const std::string& path, const std::string& copy);
  // A later run, to its end, then the power is cut.
  CommandResult run(const Invocation& invocation) { return runCut(invocation, "", false); }
  // A later run killed where MV_FAULT_AT=`where` says, then the power is cut.
  CommandResult runKilled(const Invocation& invocation, const std::string& where) {
    return runCut(invocation, where, false);
  }
  // Brings what the test wrote to the disk.
  void settle() const {
    if (disk_) disk_->settle();
  }
  // Runs the program until it answers `nothingLeft`: false when a run fails.
  bool runUntil(const Invocation& invocation, int nothingLeft);

  PointDir point;
  mvtest::TempDir scratch;
  std::string log;  // every run with its exit code and output
  bool firstSucceeded = false;
  // On ext4 the cut after the run under test commits the file system's journal
  // first (LoopDisk::cut).
  bool firstCutCommitted = false;

 private:
  CommandResult runCut(const Invocation& invocation, const std::string& killAt, bool first);

  Power power_;
  mvtest::LoopDisk* disk_;
  int runs_ = 0;
  std::string onDisk_;  // MV_FAULT_ON_DISK for the run under test
};

void Trial::runFirst(const Invocation& invocation, const std::string& killAt, bool unsynced) {
  if (!unsynced) onDisk_.clear();
  firstSucceeded = runCut(invocation, killAt, true).exitCode == 0;
}

void Trial::notSynced(const std::string& path, const std::string& copy) {
  onDisk_ += (onDisk_.empty() ? "MV_FAULT_ON_DISK=" : ",") + path + ":" + copy;
}

CommandResult Trial::runCut(const Invocation& invocation, const std::string& killAt, bool first) {
  // A scan names its packets by the clock: each run starts ten minutes after
  // the one before, as a later scan would, and the clock runs ten times as fast
  // for the scan's wait for the next second. A busy flag is waited for only
  // briefly; a stopped clock stops the date only, so that such waits end.
  std::string clock = invocation.stoppedClock ? "2026-12-21 10:00:00"
                                              : "@2026-12-21 1" + std::to_string(runs_ / 6) + ":" +
                                                    std::to_string(runs_ % 6) + "0:00 x10";
  std::vector<std::string> environment =
      mvtest::withFakeClock({"MV_FAULT_ACTION=kill", "MERIVOND_BUSY_WAIT=1"}, clock);
  if (invocation.stoppedClock) environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  if (!killAt.empty()) environment.push_back("MV_FAULT_AT=" + killAt);
  else if (power_ == Power::kModel) environment.push_back("MV_FAULT_AT=end");
  if (power_ == Power::kModel) environment.push_back("MV_FAULT_LOSE_UNSYNCED=1");
  if (first) {
    environment.insert(environment.end(), kSkipSync.begin(), kSkipSync.end());
    if (!onDisk_.empty()) environment.push_back(onDisk_);
  }
  ++runs_;
  const std::string* input = invocation.input ? &*invocation.input : nullptr;
  CommandResult r = mvtest::runCommand(
      point.root(), mvtest::commandLine(invocation.program, invocation.arguments), environment, input);
  log += "$";
  for (const std::string& argument : invocation.arguments) log += " " + argument;
  log += " (exit " + std::to_string(r.exitCode) + ")\n" + r.output;
  if (power_ == Power::kExt4 && !disk_->cut(first && firstCutCommitted)) ADD_FAILURE() << disk_->problem();
  return r;
}

bool Trial::runUntil(const Invocation& invocation, int nothingLeft) {
  for (int n = 0; n < 4; ++n) {
    int exitCode = run(invocation).exitCode;
    if (exitCode == nothingLeft) return true;
    if (exitCode != 0) return false;
  }
  return false;
}

// --- what a point holds ---------------------------------------------------------

// The mail of a point as the trials count it: one line per message and place
// it is in, and one per thing that must not be, sorted.
using Census = std::vector<std::string>;

// A text without its kludge lines, which carry serial numbers and times.
std::string withoutKludges(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\r', at), text.size());
    if (text[at] != '\x01') kept += text.substr(at, end + 1 - at);
    at = end + 1;
  }
  return kept;
}

std::vector<mv::MessageHeader> headersOf(const PointDir& point) {
  std::string bytes = readFile(point.msgbase() + "/MSGHDR.BBS");
  std::vector<mv::MessageHeader> headers;
  for (size_t at = 0; at + mv::MessageHeader::kSize <= bytes.size(); at += mv::MessageHeader::kSize)
    headers.push_back(mvtest::decodedBytes<mv::MessageHeader>(bytes.substr(at)));
  return headers;
}

// The MSGID kludge of a text, empty when it has none.
std::string msgidOf(const std::string& text) {
  size_t at = text.find("\x01MSGID: ");
  return at == std::string::npos ? "" : text.substr(at + 8, text.find('\r', at) - at - 8);
}

// Every header of the base: board, subject, whether it is deleted or still
// marked for export, and its text; and every MSGID that two messages share (a
// boss's dupe check would drop the second).
void countBase(const PointDir& point, Census& census) {
  std::string blocks = readFile(point.msgbase() + "/MSGTXT.BBS");
  std::set<std::string> msgids;
  for (const mv::MessageHeader& h : headersOf(point)) {
    std::string text;
    for (size_t b = h.startBlock; b < size_t{h.startBlock} + h.blockCount && (b + 1) * 256 <= blocks.size();
         ++b)
      text += blocks.substr(b * 256 + 1, static_cast<unsigned char>(blocks[b * 256]));
    std::string state = h.messageAttributes & mv::MessageAttribute::Deleted        ? " deleted"
                        : h.messageAttributes & mv::MessageAttribute::OutgoingEcho ? " to export"
                                                                                   : "";
    census.push_back("base " + std::to_string(h.board) + " " + h.subject + state + ": " +
                     withoutKludges(text));
    if (std::string msgid = msgidOf(text); !msgid.empty() && !msgids.insert(msgid).second)
      census.push_back("MSGID given twice: " + msgid);
  }
}

bool isAttachMessage(const mv::StoredMessage& m) { return m.attribute == mv::kFileAttachAttributes; }

// The stored netmail (the *.msg files that readers and mailers see) but the
// file-attach messages (announcements, counted with the bundles they name):
// subject, attribute and text.
void countNetmail(const PointDir& point, Census& census) {
  for (const auto& [name, bytes] : mvtest::directoryContents(point.netmail())) {
    if (mv::storedMessageNumber(name) < 0 || bytes.size() < mv::StoredMessage::kSize) continue;
    mv::StoredMessage m = mvtest::decodedBytes<mv::StoredMessage>(bytes);
    if (isAttachMessage(m)) continue;
    std::string text = bytes.substr(mv::StoredMessage::kSize);
    census.push_back("netmail " + m.subject + " " + std::to_string(m.attribute) + ": " +
                     withoutKludges(text.substr(0, text.find('\0'))));
  }
}

// What a scan must not leave in the outbound: anything but the bundles, the
// flow files and a busy flag (whose removal a power cut may take back: the
// next scan knows it for a leftover), such as a packet that came back after
// it went into a bundle, where no scan looks for it again, or a temporary file.
void countOutbound(const PointDir& point, Census& census) {
  for (const auto& entry : std::filesystem::directory_iterator(point.outbound())) {
    std::string name = entry.path().filename().string();
    bool bundle = name.size() == 12 && name[8] == '.' && std::isdigit(static_cast<unsigned char>(name[11]));
    if (!bundle && !name.ends_with(".dlo") && !name.ends_with(".bsy"))
      census.push_back("left in the outbound: " + name);
  }
}

// What a toss must not leave in the inbound: packets, bundles, its own files.
void countInbound(const PointDir& point, Census& census) {
  for (const auto& entry : std::filesystem::directory_iterator(point.inbound()))
    census.push_back("left in the inbound: " + entry.path().filename().string());
}

// The bundles the mailer is told of: the lines of the flow files, or the
// subjects of the file-attach messages, as the scan wrote them.
std::vector<std::string> announcedBundles(const PointDir& point) {
  std::vector<std::string> bundles;
  for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound()))
    if (name.ends_with(".dlo"))
      for (size_t at = 0; at < bytes.size(); at = bytes.find('\n', at) + 1) {
        std::string line = bytes.substr(at, bytes.find('\n', at) - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bundles.push_back(line);
        if (bytes.find('\n', at) == std::string::npos) break;
      }
  for (const auto& [name, bytes] : mvtest::directoryContents(point.netmail()))
    if (bytes.size() >= mv::StoredMessage::kSize)
      if (mv::StoredMessage m = mvtest::decodedBytes<mv::StoredMessage>(bytes); isAttachMessage(m))
        bundles.push_back(m.subject);
  return bundles;
}

// Every message in a bundle the mailer is told of, by subject (each test
// message has a subject of its own that begins with "Subject"); a bundle told
// of twice would go out twice.
void countSent(const PointDir& point, Census& census) {
  const std::string subject("\0Subject ", 9);  // as it follows the sender's name
  std::vector<std::string> bundles = announcedBundles(point);
  std::sort(bundles.begin(), bundles.end());
  for (size_t i = 0; i < bundles.size(); ++i) {
    if (i > 0 && bundles[i] == bundles[i - 1]) census.push_back("announced twice: " + bundles[i]);
    CommandResult packets = mvtest::runCommand(point.root(), {"/usr/bin/unzip", "-p", bundles[i]});
    if (packets.exitCode != 0) census.push_back("unreadable bundle: " + bundles[i]);
    const std::string& bytes = packets.output;
    for (size_t at = bytes.find(subject); at != std::string::npos; at = bytes.find(subject, at + 1))
      census.push_back("sent " + bytes.substr(at + 1, bytes.find('\0', at + 1) - at - 1));
  }
}

// --- the runs --------------------------------------------------------------------

struct Scenario {
  const char* name;
  void (*make)(PointDir& point);
  // What happens between the making of the point and the run under test.
  void (*before)(Trial& trial);
  Invocation invocation;
  // The runs after the first one, until the point has nothing left to do;
  // false when one of them failed.
  bool (*finish)(Trial& trial);
  void (*count)(const PointDir& point, Census& census);
  // On ext4 also a kill here (MV_FAULT_AT) amid renames that only a journal
  // makes whole, the file system's journal committed at the cut.
  const char* midway = nullptr;
};

mvtest::TestMessage titled(mvtest::TestMessage m, int subject) {
  m.subject = "Subject " + std::to_string(subject);
  return m;
}

// The toss: a bundle of two packets and a packet of its own, with echomail in
// two areas, netmail, and a text of three blocks. With the dupe check on, the
// echomail has MSGIDs and the packet of its own a dupe of the first message.
void makeTossWith(PointDir& point, bool dupes) {
  using mvtest::netmail;
  point.createMessageBase();
  point.record.Areas[2] = {"OTHER.ECHO", 0};
  point.writeRecord();
  auto echomail = [dupes](const char* tag, const std::string& text, int subject) {
    std::string msgid = dupes ? "\x01MSGID: 3250/7 " + std::to_string(subject) + "\r" : "";
    return titled(mvtest::echomail(tag, msgid + text), subject);
  };
  mvtest::PacketBuilder a({0, 3250, 7, 0}), b({0, 3250, 7, 0}), c({0, 3250, 7, 0});
  a.message(echomail("MY.ECHO", "One\r", 1)).message(titled(netmail("Two\r"), 2));
  b.message(echomail("OTHER.ECHO", std::string(600, 'b') + "\r", 3))
      .message(echomail("MY.ECHO", "Four\r", 4));
  c.message(echomail("OTHER.ECHO", "Five\r", 5)).message(titled(netmail("Six\r"), 6));
  if (dupes) {
    c.message(titled(mvtest::echomail("MY.ECHO", "\x01MSGID: 3250/7 1\rOne again\r"), 8));
    writeFile(point.path("merivond.conf"), "dupes = on\n");
    std::filesystem::permissions(point.path("merivond.conf"), std::filesystem::perms(0600));
  }
  mvtest::TempDir staging;
  writeFile(staging.file("1a.pkt"), a.terminator().bytes());
  writeFile(staging.file("2b.pkt"), b.terminator().bytes());
  ASSERT_EQ(mvtest::runCommand(staging.path(), {"/usr/bin/zip", "-q", "-j", point.inbound() + "/0000FFFF.MO0",
                                                staging.file("1a.pkt"), staging.file("2b.pkt")})
                .exitCode,
            0);
  writeFile(point.inbound() + "/3c.pkt", c.terminator().bytes());
}

void makeToss(PointDir& point) { makeTossWith(point, false); }
void makeDupeToss(PointDir& point) { makeTossWith(point, true); }

// A message that a reader saved, not marked for export.
mvtest::BaseMessage readerMessage(uint8_t board, const std::string& subject, uint8_t attributes = 0,
                                  const std::string& text = "Hello\r") {
  return {
      .board = board, .attributes = attributes, .text = text, .whoFrom = "Anna Point", .subject = subject};
}

// A reader (a BBS, an editor) saves a message just before the run and does not
// sync it: the run must bring it to the disk before its journal records the
// base's sizes, or a cut loses it. (A real disk cannot be told; the tests on
// one have it synced with everything else.)
void readerSaves(Trial& trial) {
  for (const char* name : mv::kBaseFiles)
    if (std::string path = trial.point.msgbase() + "/" + name; mvtest::fileExists(path)) {
      std::filesystem::copy_file(path, trial.scratch.file(name));
      trial.notSynced(path, trial.scratch.file(name));
    }
  mvtest::appendThroughBaseWriter(trial.point, {readerMessage(2, "Subject R", 0, "Saved by a reader\r")});
}

void nothingBefore(Trial&) {}

// The next delivery: a packet with echomail and netmail.
void deliver(const PointDir& point, const std::string& name, int firstSubject) {
  writeFile(point.inbound() + "/" + name,
            mvtest::PacketBuilder({0, 3250, 7, 0})
                .message(titled(mvtest::echomail("MY.ECHO", "Echo\r"), firstSubject))
                .message(titled(mvtest::netmail("Netmail\r"), firstSubject + 1))
                .terminator()
                .bytes());
}

// The toss of the next delivery, a packet with netmail and echomail, after a
// toss of the first one that the power was cut right after.
void firstTossBefore(Trial& trial) {
  trial.settle();
  trial.run(kToss);
  deliver(trial.point, "4d.pkt", 7);
}

// The toss until the inbound is empty, then the next delivery, its toss cut
// off while it stores its netmail (what an earlier toss left in the netmail
// folder must not pass for that group's), and tossed again.
bool finishToss(Trial& trial) {
  if (!trial.runUntil(kToss, 2)) return false;
  deliver(trial.point, "9z.pkt", 20);
  trial.settle();
  trial.runKilled(kToss, "sync-of:.msg.mvtmp");
  return trial.runUntil(kToss, 2) && trial.run(kCheck).exitCode == 0;
}

// A toss of two groups: one packet more than a group takes, the first and the
// last with netmail. What the first group cleared up must be on the disk before
// the second group's journal takes the place of the first's: a working name or
// a temporary netmail name of the first that came back would pass for the
// second group's when that is taken back.
void makeTwoGroupToss(PointDir& point) {
  point.createMessageBase();
  constexpr int kPackets = 65;
  for (int k = 1; k <= kPackets; ++k) {
    mvtest::PacketBuilder packet({0, 3250, 7, 0});
    packet.message(titled(mvtest::echomail("MY.ECHO", "Echo\r"), 2 * k));
    if (k == 1 || k == kPackets) packet.message(titled(mvtest::netmail("Netmail\r"), 2 * k + 1));
    std::string name = std::to_string(1000 + k).substr(1) + ".pkt";
    writeFile(point.inbound() + "/" + name, packet.terminator().bytes());
  }
}

bool finishGroups(Trial& trial) { return trial.runUntil(kToss, 2) && trial.run(kCheck).exitCode == 0; }

void countToss(const PointDir& point, Census& census) {
  countBase(point, census);
  countNetmail(point, census);
  countInbound(point, census);
}

// The toss and the dupe ring's keys: those of a group taken back must be gone
// with it, or its messages would count as dupes when it is tossed again.
void countDupeToss(const PointDir& point, Census& census) {
  countToss(point, census);
  std::string ring = readFile(point.msgbase() + "/merivond-dupes.dat");
  std::string keys;
  for (unsigned char c : ring)
    keys += "0123456789abcdef"[c >> 4] + std::string(1, "0123456789abcdef"[c & 15]);
  census.push_back("dupe ring " + keys);
}

// The point's own netmail for the scan with a Binkley-style mailer to send:
// from its 4d address (the FMPT kludge names the point) to the boss.
std::string pointNetmail(const std::string& subject, uint16_t attribute) {
  mv::StoredMessage m;
  m.fromUserName = "Joe Point";
  m.toUserName = "AreaFix";
  m.subject = subject;
  m.dateTime = "20 Dec 26  10:00:00";
  m.origZone = m.destZone = 2;
  m.origNet = m.destNet = 250;
  m.origNode = m.destNode = 12;
  m.origPoint = 7;
  m.attribute = attribute;
  return mvtest::encodedBytes(m) + "\x01" + "FMPT 7\r" + subject + "\r" + '\0';
}

// The scan: eight messages to export, by turns through route 0 (3250/7 via
// 250/12) and route 5 (the 4d point 2:250/12.7), one that only carries the
// outgoing mark, and with a Binkley-style mailer two netmail messages, the
// first to be killed once sent, the second to be marked sent.
void makeScan(PointDir& point, bool binkley) {
  point.record.Binkley = binkley;
  mvtest::makeFourDPoint(point.record.Aka[5]);
  point.record.Areas[2] = {"OTHER.ECHO", 5};
  point.writeRecord();
  point.createMessageBase();
  mvtest::BaseBuilder base;
  for (int k = 1; k <= 9; ++k)
    base.add({.board = static_cast<uint8_t>(k % 2 ? 2 : 3),
              .attributes = static_cast<uint8_t>(k == 9 ? 0x20 : 0x60),
              .text = "Text " + std::to_string(k) + "\r * Origin: here\r",
              .subject = "Subject " + std::to_string(k)});
  base.write(point.msgbase());
  if (binkley) {
    writeFile(point.netmail() + "/1.msg", pointNetmail("Subject N1", 0x0181));
    writeFile(point.netmail() + "/2.msg", pointNetmail("Subject N2", 0x0101));
  }
}

void makeFileAttachScan(PointDir& point) { makeScan(point, false); }
void makeBinkleyScan(PointDir& point) { makeScan(point, true); }

// A reader marks the first message for export again, as a user who sends it
// once more; the next scan exports it again. A journal of a finished scan that
// a power cut brought back would clear that mark.
void markForExportAgain(Trial& trial) {
  const std::string path = trial.point.msgbase() + "/MSGHDR.BBS";
  std::string bytes = readFile(path);
  std::vector<mv::MessageHeader> headers = headersOf(trial.point);
  for (size_t k = 0; k < headers.size(); ++k)
    if (headers[k].subject == "Subject 1") {
      headers[k].messageAttributes |= mv::MessageAttribute::OutgoingEcho;
      bytes.replace(k * mv::MessageHeader::kSize, mv::MessageHeader::kSize, mvtest::encodedBytes(headers[k]));
    }
  writeFile(path, bytes);
  trial.settle();
}

// The scan is finished, by the run under test or the next one; then the
// reader marks a message again, and the scans go on until nothing is left.
bool finishScan(Trial& trial) {
  if (!trial.firstSucceeded && trial.run(kScan).exitCode > 1) return false;
  markForExportAgain(trial);
  return trial.runUntil(kScan, 1);
}

// New messages to export through either route, as a reader stores them.
void storeToExport(Trial& trial, int firstSubject) {
  std::vector<mvtest::BaseMessage> messages;
  for (int k = firstSubject; k < firstSubject + 2; ++k)
    messages.push_back({.board = static_cast<uint8_t>(k % 2 ? 2 : 3),
                        .text = "Text " + std::to_string(k) + "\r * Origin: here\r",
                        .subject = "Subject " + std::to_string(k)});
  mvtest::appendThroughBaseWriter(trial.point, messages);
  trial.settle();
}

// A scan in the same second as one that left today's bundles waiting for the
// mailer: the packer adds its packets to those bundles, under names that none
// of their packets has.
void firstScanBefore(Trial& trial) {
  trial.settle();
  trial.run(kScanAtOnce);
  storeToExport(trial, 10);
}

// The scans until nothing is left, then the next messages, in the same second
// again.
bool finishNextScan(Trial& trial) {
  if (!trial.runUntil(kScanAtOnce, 1)) return false;
  storeToExport(trial, 12);
  return trial.runUntil(kScanAtOnce, 1);
}

void countScan(const PointDir& point, Census& census) {
  countBase(point, census);
  countNetmail(point, census);
  countSent(point, census);
  countOutbound(point, census);
}

// mvbase post into a base that holds a message already.
void makePost(PointDir& point) {
  mvtest::BaseBuilder base;
  base.add(readerMessage(2, "Subject 1"));
  base.write(point.msgbase());
}

// The post, checked by the next command; posted again when it is not in the
// base and the first post did not say it was done; then the next post, in the
// same second.
bool finishPost(Trial& trial) {
  if (trial.run(kCheck).exitCode != 0) return false;
  std::vector<mv::MessageHeader> headers = headersOf(trial.point);
  bool posted = std::any_of(headers.begin(), headers.end(),
                            [](const mv::MessageHeader& h) { return h.subject == "Posted"; });
  if (!posted && (trial.firstSucceeded || trial.run(kPost).exitCode != 0)) return false;
  return trial.run(kPostAgain).exitCode == 0;
}

// mvbase pack of a base with two deleted messages among five, in two boards.
void makePack(PointDir& point) {
  const uint8_t deleted = mv::MessageAttribute::Deleted;
  mvtest::BaseBuilder base;
  base.add(readerMessage(2, "Subject 1"));
  base.add(readerMessage(2, "Subject 2", deleted));
  base.add(readerMessage(1, "Subject 3", 0, std::string(600, 'c') + "\r"));
  base.add(readerMessage(1, "Subject 4", deleted));
  base.add(readerMessage(2, "Subject 5"));
  base.write(point.msgbase());
  // The counters of a BBS that deleted them: three messages, one in board 1,
  // two in board 2.
  std::string info = readFile(point.msgbase() + "/MSGINFO.BBS");
  mvtest::putWord(info, 4, 3);
  mvtest::putWord(info, 6, 1);
  mvtest::putWord(info, 8, 2);
  writeFile(point.msgbase() + "/MSGINFO.BBS", info);
}

bool finishPack(Trial& trial) { return trial.run(kPack).exitCode == 0 && trial.run(kCheck).exitCode == 0; }

const Scenario kScenarios[] = {
    {"Toss", makeToss, readerSaves, kToss, finishToss, countToss},
    {"NextToss", makeToss, firstTossBefore, kToss, finishToss, countToss},
    {"DupeToss", makeDupeToss, readerSaves, kToss, finishToss, countDupeToss},
    {"TwoGroupToss", makeTwoGroupToss, nothingBefore, kToss, finishGroups, countToss},
    {"FileAttachScan", makeFileAttachScan, nothingBefore, kScan, finishScan, countScan},
    {"BinkleyScan", makeBinkleyScan, nothingBefore, kScan, finishScan, countScan},
    {"NextBinkleyScan", makeBinkleyScan, firstScanBefore, kScanAtOnce, finishNextScan, countScan},
    {"Post", makePost, readerSaves, kPost, finishPost, countBase},
    {"Pack", makePack, nothingBefore, kPack, finishPack, countBase, "rename-of:MSGIDX.BBS.mvnew"},
};

// --- the trials ------------------------------------------------------------------

struct Cut {
  size_t scenario;
  Power power;
  int shard;
};

std::string cutName(const ::testing::TestParamInfo<Cut>& info) {
  return std::string(kScenarios[info.param.scenario].name) +
         (info.param.power == Power::kExt4 ? "Ext4" : "") + "Shard" + std::to_string(info.param.shard);
}

std::vector<Cut> allCuts() {
  std::vector<Cut> cuts;
  for (size_t s = 0; s < std::size(kScenarios); ++s)
    for (Power power : {Power::kModel, Power::kExt4})
      for (int shard = 0; shard < kShards; ++shard) cuts.push_back({s, power, shard});
  return cuts;
}

Census censusOf(const Scenario& scenario, const PointDir& point) {
  Census census;
  scenario.count(point, census);
  std::sort(census.begin(), census.end());
  return census;
}

// The undisturbed run under test: how many syncs it makes, and the number of
// its first sync of a journal (0: none).
struct Reference {
  long syncs = 0;
  long journalSync = 0;
};

Reference referenceOf(const Scenario& scenario) {
  Trial trial(Power::kSteady, nullptr, "");
  scenario.make(trial.point);
  scenario.before(trial);
  std::vector<std::string> environment = {"MV_FAULT_COUNT=" + trial.scratch.file("count"),
                                          "MV_FAULT_SYNC_LOG=" + trial.scratch.file("syncs")};
  const std::string* input = scenario.invocation.input ? &*scenario.invocation.input : nullptr;
  CommandResult r = mvtest::runCommand(
      trial.point.root(), mvtest::commandLine(scenario.invocation.program, scenario.invocation.arguments),
      environment, input);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
  std::string counts = readFile(trial.scratch.file("count"));
  Reference reference{std::stol(counts.substr(counts.find(' ') + 1))};
  // Lines "pid number kind path | callers".
  std::string syncs = readFile(trial.scratch.file("syncs"));
  for (size_t at = 0; at < syncs.size() && reference.journalSync == 0; at = syncs.find('\n', at) + 1) {
    std::istringstream line(syncs.substr(at, syncs.find('\n', at) - at));
    std::string pid, kind, path;
    long number = 0;
    line >> pid >> number >> kind >> path;
    if (path.ends_with(".jnl")) reference.journalSync = number;
  }
  // scripts/sync-mutations reads which sync is which from its own log.
  for (const std::string& log : kSyncLog) {
    std::ofstream out(log.substr(log.find('=') + 1), std::ios::app);
    out << syncs;
  }
  return reference;
}

class PowerCut : public ::testing::TestWithParam<Cut> {};

TEST_P(PowerCut, EveryMessageEndsUpExactlyOnce) {
  const Scenario& scenario = kScenarios[GetParam().scenario];
  const Power power = GetParam().power;
  std::optional<mvtest::LoopDisk> disk;
  if (power == Power::kExt4) {
    disk.emplace();
    if (!disk->problem().empty())
      GTEST_SKIP() << "no ext4 file system to cut the power of: " << disk->problem();
  }
  const Reference reference = referenceOf(scenario);
  ASSERT_GT(reference.syncs, 0);
  Census expected;
  {
    Trial steady(Power::kSteady, nullptr, "");
    scenario.make(steady.point);
    scenario.before(steady);
    steady.runFirst(scenario.invocation, "", false);
    ASSERT_TRUE(scenario.finish(steady)) << steady.log;
    expected = censusOf(scenario, steady.point);
    ASSERT_FALSE(expected.empty());
  }
  auto tryCut = [&](const std::string& killAt, bool unsynced, bool committed) {
    std::string mailRoot;
    if (disk) {
      mailRoot = disk->path() + "/point";
      std::filesystem::remove_all(mailRoot);
    }
    Trial trial(power, disk ? &*disk : nullptr, mailRoot);
    trial.firstCutCommitted = committed;
    scenario.make(trial.point);
    scenario.before(trial);
    trial.settle();
    trial.runFirst(scenario.invocation, killAt, unsynced);
    EXPECT_TRUE(scenario.finish(trial)) << trial.log;
    EXPECT_EQ(censusOf(scenario, trial.point), expected) << trial.log;
  };
  // A real cut costs a mount: at most about a dozen of them per run.
  const long stride = power == Power::kExt4 ? 1 + reference.syncs / kExt4Cuts : 1;
  // 0: the first run goes to its end before the cut.
  for (long n = GetParam().shard * stride; n <= reference.syncs && !HasFailure(); n += kShards * stride) {
    SCOPED_TRACE(n == 0 ? "cut after the run" : "cut at sync " + std::to_string(n));
    // What a reader saved unsynced is safe once the run has started its
    // journal; a cut before may tear it, as one while the reader saved would.
    tryCut(n == 0 ? "" : "sync:" + std::to_string(n), n == 0 || n > reference.journalSync, false);
  }
  // As if the file system's commit timer fired just before the cut: what the
  // run renamed is on the disk, the data it did not sync is not.
  if (disk && scenario.midway && GetParam().shard == 0 && !HasFailure()) {
    SCOPED_TRACE(std::string("cut at ") + scenario.midway + ", the journal committed");
    tryCut(scenario.midway, true, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, ::testing::ValuesIn(allCuts()), cutName);

}  // namespace
