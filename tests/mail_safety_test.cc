// Mail is never lost or doubled: real merivond processes killed at random
// moments of a large toss and scan, several runs started at the same moment, a
// run that waits in vain for another, a file system that has no room, and
// journals that cannot be trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base_records.h"
#include "common/crc32.h"
#include "common/journal_file.h"
#include "common/packet.h"
#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::BackgroundCommand;
using mvtest::CommandResult;
using mvtest::kSanitizerOptions;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;

// How often each "Id n" stands in the texts.
using IdCounts = std::map<int, int>;

void countIds(const std::string& text, IdCounts& counts) {
  for (size_t at = text.find("Id "); at != std::string::npos; at = text.find("Id ", at + 1))
    ++counts[std::stoi(text.substr(at + 3, 8))];
}

// The texts of the stored messages of a base, and the base's invariants: the
// three record counts agree, MSGINFO.BBS counts what the headers hold, every
// text lies inside MSGTXT.BBS.
std::vector<std::string> storedTexts(const PointDir& point) {
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  std::string text = readFile(point.msgbase() + "/MSGTXT.BBS");
  size_t count = headers.size() / mv::MessageHeader::kSize;
  EXPECT_EQ(headers.size() % mv::MessageHeader::kSize, 0u);
  EXPECT_EQ(readFile(point.msgbase() + "/MSGIDX.BBS").size(), count * mv::MessageIndexEntry::kSize);
  EXPECT_EQ(readFile(point.msgbase() + "/MSGTOIDX.BBS").size(), count * mv::ToIndexEntry::kSize);
  EXPECT_EQ(text.size() % mv::TextBlock::kSize, 0u);
  std::string infoBytes = readFile(point.msgbase() + "/MSGINFO.BBS");
  EXPECT_EQ(infoBytes.size(), mv::MessageInfo::kSize);
  infoBytes.resize(mv::MessageInfo::kSize);
  mv::MessageInfo info = mvtest::decodedBytes<mv::MessageInfo>(infoBytes);
  EXPECT_EQ(info.totalMessages, count);
  EXPECT_EQ(info.highMessage, count);
  std::vector<std::string> texts;
  for (size_t k = 0; k < count; ++k) {
    mv::MessageHeader h =
        mvtest::decodedBytes<mv::MessageHeader>(headers.substr(k * mv::MessageHeader::kSize));
    EXPECT_EQ(h.messageNumber, k + 1);
    EXPECT_LE((size_t{h.startBlock} + h.blockCount) * mv::TextBlock::kSize, text.size()) << k;
    std::string body;
    for (uint32_t n = h.startBlock; n < uint32_t{h.startBlock} + h.blockCount && (n + 1) * 256 <= text.size();
         ++n)
      body += text.substr(n * 256 + 1, static_cast<uint8_t>(text[n * 256]));
    texts.push_back(body);
  }
  return texts;
}

// "Id n" counts of the echomail in the base and of the netmail files.
IdCounts idsInBase(const PointDir& point) {
  IdCounts counts;
  for (const std::string& text : storedTexts(point)) countIds(text, counts);
  return counts;
}

IdCounts idsInNetmail(const PointDir& point) {
  IdCounts counts;
  for (const auto& [name, bytes] : mvtest::directoryContents(point.netmail()))
    if (name.ends_with(".msg")) countIds(bytes.substr(mv::StoredMessage::kSize), counts);
  return counts;
}

IdCounts onceEach(int first, int count) {
  IdCounts counts;
  for (int id = first; id < first + count; ++id) counts[id] = 1;
  return counts;
}

std::vector<std::string> leftovers(const PointDir& point) {
  std::vector<std::string> names;
  for (const std::string& dir : {point.msgbase(), point.netmail(), point.inbound(), point.outbound()})
    for (const auto& [name, bytes] : mvtest::directoryContents(dir))
      if (name.ends_with(".mvtmp") || name.ends_with(".mvtoss") || name.ends_with(".jnl"))
        names.push_back(name);
  return names;
}

std::vector<std::string> merivond(const std::vector<std::string>& arguments) {
  return mvtest::commandLine(MV_MERIVOND, arguments);
}

// An inbound of `packets` packets of `perPacket` echomails and one netmail
// each; ids from 0 for the echomail and from 100000 for the netmail.
void fillInbound(const PointDir& point, int packets, int perPacket) {
  for (int p = 0; p < packets; ++p) {
    PacketBuilder b({0, 3250, 7, 0});
    for (int m = 0; m < perPacket; ++m)
      b.message(mvtest::echomail(m % 2 ? "MY.ECHO" : "UNKNOWN",
                                 "Id " + std::to_string(p * perPacket + m) + "\r\nSome words\r\n"));
    b.message(mvtest::netmail("Id " + std::to_string(100000 + p) + "\r\n"));
    b.terminator();
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", p);
    writeFile(point.inbound() + "/" + name, b.bytes());
  }
}

// A base of n messages, every third outgoing, by turns in MY.ECHO (route 0)
// and OTHER.ECHO (route 5); each text names it "Id n". Returns the outgoing ids.
std::vector<int> fillBase(PointDir& point, int n) {
  mvtest::makeFourDPoint(point.record.Aka[5]);
  point.record.Areas[2] = {"OTHER.ECHO", 5};
  point.writeRecord();
  mvtest::BaseBuilder base;
  std::vector<int> outgoing;
  for (int k = 0; k < n; ++k) {
    if (k % 3 == 0) outgoing.push_back(k);
    base.add({static_cast<uint8_t>(k % 2 ? 3 : 2), static_cast<uint8_t>(k % 3 == 0 ? 0x60 : 0x40),
              "Id " + std::to_string(k) + "\r * Origin: here\r", "All", "Joe Point",
              "Number " + std::to_string(k)});
  }
  base.write(point.msgbase());
  return outgoing;
}

// "Id n" counts of the packed messages in every bundle of the outbound.
IdCounts idsInBundles(const PointDir& point) {
  IdCounts counts;
  for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
    if (name.size() != 12 || name[8] != '.') continue;
    TempDir unpacked;
    CommandResult r =
        mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", point.outbound() + "/" + name});
    EXPECT_EQ(r.exitCode, 0) << name << r.output;
    for (const auto& [packet, packetBytes] : mvtest::directoryContents(unpacked.path()))
      countIds(packetBytes, counts);
  }
  return counts;
}

// Runs merivond with the arguments, killing it after a random time of up to
// `longest`, again and again, until a run ends by itself (at most `tries`
// runs); then once more undisturbed. Returns the number of runs killed.
int killAtRandom(const PointDir& point, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds longest, int tries,
                 const std::vector<std::string>& environment = kSanitizerOptions) {
  std::mt19937 random(20261220);
  std::vector<std::string> argv = merivond(arguments);
  int killed = 0;
  for (int i = 0; i < tries; ++i) {
    BackgroundCommand run(point.root(), argv, environment);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (longest.count() * 1000 + 1)));
    run.kill();
    CommandResult r = run.wait();
    if (r.exitCode != -1) {
      EXPECT_TRUE(r.exitCode >= 0 && r.exitCode <= 2) << r.output;
      break;
    }
    ++killed;
  }
  CommandResult last = mvtest::runCommand(point.root(), argv, environment);
  EXPECT_TRUE(last.exitCode >= 0 && last.exitCode <= 2) << last.output;
  return killed;
}

std::chrono::milliseconds timed(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(MailSafety, TossKilledAtRandomMomentsStoresEveryMessageOnce) {
  // More packets than one group holds: kills land in every group and between.
  const int packets = 150, perPacket = 8;
  std::chrono::milliseconds undisturbed;
  {
    PointDir point;
    point.createMessageBase();
    fillInbound(point, packets, perPacket);
    undisturbed = timed(
        [&] { EXPECT_EQ(mvtest::runCommand(point.root(), merivond({"T"}), kSanitizerOptions).exitCode, 0); });
  }
  PointDir point;
  point.createMessageBase();
  fillInbound(point, packets, perPacket);
  int killed = killAtRandom(point, {"T"}, undisturbed / 6, 80);
  EXPECT_GE(killed, 5);
  EXPECT_EQ(idsInBase(point), onceEach(0, packets * perPacket));
  EXPECT_EQ(idsInNetmail(point), onceEach(100000, packets));
  EXPECT_EQ(mvtest::directoryContents(point.inbound()).size(), 0u);
  EXPECT_EQ(leftovers(point), std::vector<std::string>{});
}

TEST(MailSafety, ScanKilledAtRandomMomentsSendsEveryMessageOnce) {
  const int n = 3000;
  // The scan waits for the next second of the clock, which runs ten times as
  // fast here.
  const std::vector<std::string> fast = mvtest::withFakeClock(kSanitizerOptions, "+0 x10");
  std::chrono::milliseconds undisturbed;
  {
    PointDir point;
    point.createMessageBase();
    fillBase(point, n);
    undisturbed =
        timed([&] { EXPECT_EQ(mvtest::runCommand(point.root(), merivond({"S"}), fast).exitCode, 0); });
  }
  PointDir point;
  point.createMessageBase();
  std::vector<int> outgoing = fillBase(point, n);
  int killed = killAtRandom(point, {"S"}, undisturbed / 6, 80, fast);
  // A Release build reaches the scan journal early in a run: one kill past it
  // leaves a scan that the next run finishes by itself, which ends the kills.
  EXPECT_GE(killed, 1);
  IdCounts expected;
  for (int id : outgoing) expected[id] = 1;
  EXPECT_EQ(idsInBundles(point), expected);
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  for (int id : outgoing) EXPECT_EQ(headers[id * 187 + 24] & 0x20, 0) << id;
  EXPECT_EQ(leftovers(point), std::vector<std::string>{});
}

TEST(MailSafety, RunsStartedAtTheSameMomentTakeTurns) {
  PointDir point;
  point.createMessageBase();
  std::vector<int> outgoing = fillBase(point, 300);
  fillInbound(point, 10, 20);
  const std::vector<std::string> fast = mvtest::withFakeClock(kSanitizerOptions, "+0 x10");
  std::vector<std::unique_ptr<BackgroundCommand>> runs;
  for (const char* mode : {"T", "S", "T", "S", "T"})
    runs.push_back(std::make_unique<BackgroundCommand>(point.root(), merivond({mode}), fast));
  for (auto& run : runs) {
    CommandResult r = run->wait();
    EXPECT_TRUE(r.exitCode >= 0 && r.exitCode <= 2) << r.output;
  }
  // The tossed messages come after the 300 of the base, whose texts name ids
  // 0..299 as well: those are counted apart.
  std::vector<std::string> texts = storedTexts(point);
  ASSERT_EQ(texts.size(), 300u + 200u);
  IdCounts tossed;
  for (size_t k = 300; k < texts.size(); ++k) countIds(texts[k], tossed);
  EXPECT_EQ(tossed, onceEach(0, 200));
  EXPECT_EQ(idsInNetmail(point), onceEach(100000, 10));
  IdCounts expected;
  for (int id : outgoing) expected[id] = 1;
  EXPECT_EQ(idsInBundles(point), expected);
  EXPECT_EQ(leftovers(point), std::vector<std::string>{});
}

TEST(MailSafety, ARunWaitsForTheLockAndGivesUpHavingChangedNothing) {
  PointDir point;
  point.createMessageBase();
  fillInbound(point, 1, 3);
  std::map<std::string, std::string> inbound = mvtest::directoryContents(point.inbound());
  int held = ::open((point.msgbase() + "/merivond.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::vector<std::string> environment = kSanitizerOptions;
  environment.push_back("MERIVOND_LOCK_WAIT=1");
  CommandResult r = mvtest::runCommand(point.root(), merivond({"T"}), environment);
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find(mvtest::tosserBanner() +
                          "Waiting for another Merivond run to finish\n\n"
                          "Another Merivond run still holds " +
                          point.msgbase() +
                          "/merivond.lck, gave up waiting; "
                          "nothing was done\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(mvtest::directoryContents(point.inbound()), inbound);
  EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), "");

  // Released while a run waits: it goes on.
  environment.back() = "MERIVOND_LOCK_WAIT=60";
  BackgroundCommand waiting(point.root(), merivond({"T"}), environment);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  close(held);
  r = waiting.wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(idsInBase(point), onceEach(0, 3));
}

TEST(MailSafety, ATossWithoutRoomTakesItsPacketBack) {
  PointDir point;
  point.createMessageBase();
  PacketBuilder b({0, 3250, 7, 0});
  for (int m = 0; m < 2000; ++m) b.message(mvtest::echomail("MY.ECHO", "Id " + std::to_string(m) + "\r\n"));
  b.terminator();
  writeFile(point.inbound() + "/big.pkt", b.bytes());
  std::map<std::string, std::string> base = mvtest::directoryContents(point.msgbase());
  // No file may grow past the packet's size: too little for the texts of its messages.
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=" + std::to_string(b.bytes().size()),
                                   "--core=0"};
  for (const std::string& word : merivond({"T"})) argv.push_back(word);
  CommandResult r = mvtest::runCommand(point.root(), argv, kSanitizerOptions);
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find("\nWrite error on " + point.msgbase() + "/MSGTXT.BBS: File too large\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("tossed"), std::string::npos) << r.output;
  std::map<std::string, std::string> after = mvtest::directoryContents(point.msgbase());
  after.erase("merivond.lck");
  after.erase("merivond-writer.lck");
  EXPECT_EQ(after, base);
  EXPECT_EQ(readFile(point.inbound() + "/big.pkt"), b.bytes());
  std::string log = readFile(point.logFile());
  EXPECT_NE(log.find("File too large\r\n"), std::string::npos);
  EXPECT_EQ(log.find("arc: "), std::string::npos);  // no statistics claim anything

  r = mvtest::runCommand(point.root(), merivond({"T"}), kSanitizerOptions);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(idsInBase(point), onceEach(0, 2000));
}

// A journal header as the programs write it: "MERIVOND-JOURNAL", the kind, the
// format version and the CRC-32 of these.
std::string journalHeader(char kind, uint16_t version) {
  std::string h =
      std::string("MERIVOND-JOURNAL") + kind + static_cast<char>(version) + static_cast<char>(version >> 8);
  uint32_t crc = mv::crc32(reinterpret_cast<const uint8_t*>(h.data()), h.size());
  for (int i = 0; i < 4; ++i) h += static_cast<char>(crc >> (8 * i));
  return h;
}

TEST(MailSafety, JournalsThatCannotBeTrustedAreRefusedTornOnesDropped) {
  const std::string record = std::string("B\x03\0\0\0abc", 8) + "crc!";
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // empty: the journal is dropped and the toss goes on
  } rows[] = {
      {"garbage", "no journal at all, but long enough",
       "it is no Merivond journal, or its header is damaged"},
      {"newer", journalHeader('T', 5),
       "it has format 5, this Merivond knows format 4 (written by a newer Merivond)"},
      {"scan kind", journalHeader('S', 1), "it is a journal of another kind"},
      {"damaged record", journalHeader('T', 1) + record, "record 1 is damaged"},
      {"torn header", journalHeader('T', 1).substr(0, 17), ""},
      {"torn record", journalHeader('T', 1) + record.substr(0, 7), ""},
      {"torn record of format 2", journalHeader('T', 2) + record.substr(0, 7), ""},
      {"torn record of format 3", journalHeader('T', 3) + record.substr(0, 7), ""},
      {"torn record of format 4", journalHeader('T', 4) + record.substr(0, 7), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PointDir point;
    point.createMessageBase();
    fillInbound(point, 1, 2);
    std::map<std::string, std::string> inbound = mvtest::directoryContents(point.inbound());
    writeFile(point.msgbase() + "/merivond-toss.jnl", row.bytes);
    CommandResult r = mvtest::runCommand(point.root(), merivond({"T"}), kSanitizerOptions);
    if (row.message.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find("Toss journal without a packet removed\n"), std::string::npos) << r.output;
      EXPECT_EQ(idsInBase(point), onceEach(0, 2));
      EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/merivond-toss.jnl"));
      continue;
    }
    EXPECT_EQ(r.exitCode, 88) << r.output;
    EXPECT_NE(
        r.output.find("The toss journal " + point.msgbase() + "/merivond-toss.jnl can not be applied: "),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Nothing was changed; look at it, then remove it by hand\n"), std::string::npos);
    EXPECT_EQ(readFile(point.msgbase() + "/merivond-toss.jnl"), row.bytes);
    EXPECT_EQ(mvtest::directoryContents(point.inbound()), inbound);
    EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), "");
  }
}

// A journal record as the programs write it: the type, the payload's length,
// the payload and the CRC-32 of these.
std::string journalRecord(char type, const std::string& payload) {
  std::string record(1, type);
  for (int i = 0; i < 4; ++i) record += static_cast<char>(payload.size() >> (8 * i));
  record += payload;
  uint32_t crc = mv::crc32(reinterpret_cast<const uint8_t*>(record.data()), record.size());
  for (int i = 0; i < 4; ++i) record += static_cast<char>(crc >> (8 * i));
  return record;
}

// A toss journal left in the middle of a packet: by an older Merivond
// (formats 1 and 2, a packet each, its names in the start record), or by this
// one with a packet record that a power cut garbled (format 3: the records
// after the start reach the disk only with the commit; format 4: with the dupe
// ring's length, which the ring is cut back to). Each is taken back, and the
// packet is tossed once.
TEST(MailSafety, JournalsOfEveryFormatAreTakenBack) {
  for (uint16_t version : {1, 2, 3, 4}) {
    SCOPED_TRACE("format " + std::to_string(version));
    PointDir point;
    point.createMessageBase();
    fillInbound(point, 1, 2);
    const std::string packet = point.inbound() + "/00000000.pkt";
    const std::string working = packet + ".mvtoss";
    std::filesystem::rename(packet, working);
    const std::string msgbase = point.msgbase();
    mv::PayloadWriter begin;
    if (version < 3) begin.text(packet).text(working);
    else begin.text("").text("");
    for (const char* name : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"})
      begin.text(msgbase + "/" + name);
    begin.quad(0).quad(0).quad(0).quad(0).text(std::string(406, '\0'));
    const std::string ring = msgbase + "/merivond-dupes.dat";
    const std::string ringBefore = std::string("MVDUPES\0\1\0\0\0\0\0\0\0", 16) + std::string(8, '\1');
    if (version >= 4) {
      begin.text(ring).quad(ringBefore.size());
      // The key of the packet's message, which the run had added.
      writeFile(ring, ringBefore + std::string(8, '\2'));
    }
    std::string journal = journalHeader('T', version) + journalRecord('B', begin.bytes());
    if (version >= 3) {
      journal += journalRecord('G', mv::PayloadWriter().text(point.inbound()).bytes());
      std::string garbled = journalRecord('P', mv::PayloadWriter().text(packet).text(working).bytes());
      garbled[garbled.size() / 2] ^= 0x55;
      journal += garbled + std::string(40, '\0');
    }
    writeFile(msgbase + "/merivond-toss.jnl", journal);
    // What the run had written of the packet before it died.
    writeFile(msgbase + "/MSGTXT.BBS", std::string(256, 'x'));

    CommandResult r = mvtest::runCommand(point.root(), merivond({"T"}), kSanitizerOptions);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Unfinished toss of 00000000.pkt taken back, 00000000.pkt is tossed again\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(idsInBase(point), onceEach(0, 2));
    EXPECT_FALSE(mvtest::fileExists(msgbase + "/merivond-toss.jnl"));
    EXPECT_EQ(leftovers(point), std::vector<std::string>{});
    if (version >= 4) {
      EXPECT_EQ(readFile(ring), ringBefore);
    }
  }
}

}  // namespace
