// What comes in cannot stop a point or cost it mail: each kind of bad bundle,
// packet or netmail file lies in the inbound beside good mail, and one real
// toss (zip and unzip as the archivers) must store the good mail exactly once,
// keep the bad file's bytes where a person finds them, change nothing outside
// the point and leave a base that checks sound; the next toss ends normally.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::BackgroundCommand;
using mvtest::CommandResult;
using mvtest::echomail;
using mvtest::fileExists;
using mvtest::netmail;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;

std::string packetOf(const std::vector<mvtest::TestMessage>& messages) {
  PacketBuilder b({0, 3250, 7, 0});
  for (const mvtest::TestMessage& m : messages) b.message(m);
  return b.terminator().bytes();
}

// A zip archive made by the real zip from the files (name, bytes) of a staging
// directory; `options` before the archive name, the names after it.
// `link`, when given, is a symbolic link of that name to `linkTarget`, added last.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files,
                  const std::vector<std::string>& options = {"-j"}, const std::string& link = "",
                  const std::string& linkTarget = "") {
  TempDir staging;
  std::vector<std::string> argv{"/usr/bin/zip", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(staging.file("bundle.zip"));
  for (const auto& [name, bytes] : files) {
    mvtest::makeDirectory(std::filesystem::path(staging.file(name)).parent_path());
    writeFile(staging.file(name), bytes);
    argv.push_back(name);
  }
  if (!link.empty()) {
    std::filesystem::create_symlink(linkTarget, staging.file(link));
    argv.push_back(link);
  }
  CommandResult r = mvtest::runCommand(staging.path(), argv);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return readFile(staging.file("bundle.zip"));
}

// Every "Id n" of the stored echomail texts and netmail files, with how often.
std::map<std::string, int> storedIds(const PointDir& point) {
  std::map<std::string, int> ids;
  auto count = [&ids](const std::string& text) {
    for (size_t at = text.find("Id "); at != std::string::npos; at = text.find("Id ", at + 1))
      ++ids[text.substr(at, text.find_first_of("\r\n", at) - at)];
  };
  count(readFile(point.msgbase() + "/MSGTXT.BBS"));
  for (const auto& [name, bytes] : mvtest::directoryContents(point.netmail())) count(bytes);
  return ids;
}

// Names of the entries (files and directories) of a directory.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A point with good mail waiting in its inbound (or, with `withMail` false,
// once addGoodMail is called).
struct BadInput {
  explicit BadInput(bool withMail = true) {
    point.createMessageBase();
    point.writeRecord();
    writeFile(outside.file("target"), "a file outside the point\n");
    if (withMail) addGoodMail();
  }

  // A bundle of a packet with an echomail and a netmail, and a bare packet,
  // all written an hour ago.
  void addGoodMail() const {
    writeFile(in("0000G00D.MO0"),
              zipOf({{"g1.pkt", packetOf({echomail("MY.ECHO", "Id good-1\r"), netmail("Id good-2\r")})}}));
    writeFile(in("g3.pkt"), packetOf({echomail("MY.ECHO", "Id good-3\r")}));
    for (const char* name : {"0000G00D.MO0", "g3.pkt"}) backdate(in(name));
  }

  static void backdate(const std::string& path) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }

  std::string in(const std::string& name) const { return point.inbound() + "/" + name; }

  // The good mail and what each bad file brings that must be stored once.
  void expectStoredOnce(const std::vector<std::string>& more) const {
    std::map<std::string, int> expected{{"Id good-1", 1}, {"Id good-2", 1}, {"Id good-3", 1}};
    for (const std::string& id : more) expected["Id " + id] = 1;
    EXPECT_EQ(storedIds(point), expected);
  }

  PointDir point;
  TempDir outside;  // where a link in a bundle leads
};

struct BadFile {
  const char* what;
  std::string name;                             // as it lies in the inbound
  std::function<std::string(BadInput&)> bytes;  // its bytes
  std::string reason;                           // the start of the reason it is set aside for
  std::vector<std::string> stored = {};         // ids of its messages that are tossed all the same
};

TEST(BadInput, EachBadFileIsSetAsideBesideGoodMailThatIsTossedOnce) {
  const std::string good = packetOf({echomail("MY.ECHO", "Id in-bundle\r")});
  PacketBuilder cut({0, 3250, 7, 0});
  cut.message(echomail("MY.ECHO", "Id before-the-cut\r")).message(netmail("Id cut\r"));
  PacketBuilder badType({0, 3250, 7, 0});
  mvtest::TestMessage three = echomail("MY.ECHO", "Id never\r");
  three.type = 3;
  badType.message(netmail("Id before-type-3\r")).message(three).message(echomail("MY.ECHO", "Id after\r"));
  std::string garbage;
  while (garbage.size() < 400) garbage += "This is no packet at all, only some text. ";
  // A message whose text needs more blocks than any base has (255 characters
  // each, 65535 of them), between two that fit.
  const std::string huge = std::string(65535 * 255, 'h') + "\r";

  const BadFile rows[] = {
      {"a bundle that is no archive", "0000FFFF.TU0", [](BadInput&) { return std::string("not a zip file"); },
       "Archiv-utility returns error-code 9"},
      {"an empty bundle", "0000FFFF.WE1", [](BadInput&) { return std::string(); },
       "Archiv-utility returns error-code 9"},
      {"a bundle with a password", "0000FFFF.TH2",
       [&](BadInput&) {
         return zipOf({{"p.pkt", good}}, {"-j", "-P", "secret"});
       },
       "Archiv-utility returns error-code"},
      {"a bundle the extractor fails on after unpacking part of it", "0000FFFF.FR3",
       [&](BadInput&) {
         std::string zip = zipOf({{"a.pkt", good}, {"b.pkt", packetOf({echomail("MY.ECHO", "Id broken\r")})}},
                                 {"-j", "-0"});
         zip[zip.find("Id broken") + 3] = 'X';  // the stored data no longer match their CRC
         return zip;
       },
       "Archiv-utility returns error-code 2"},
      {"a bundle holding a symbolic link", "0000FFFF.SA4",
       [&](BadInput& t) {
         return zipOf({{"a.pkt", good}}, {"-j", "-y"}, "link.pkt", t.outside.file("target"));
       },
       "it holds a symbolic link (link.pkt)"},
      {"a bundle holding a directory", "0000FFFF.SU5",
       [&](BadInput&) {
         return zipOf({{"a.pkt", good}, {"sub/x.pkt", good}}, {});
       },
       "it holds a directory (sub/)"},
      {"a packet cut short",
       "cut.pkt",
       [&](BadInput&) { return cut.truncatedAt(cut.offsets()[1].text + 3); },
       "damaged at message 2: unexpected end of file; 1 message of it tossed",
       {"before-the-cut"}},
      {"a packet with a bad type word",
       "type.pkt",
       [&](BadInput&) { return badType.bytes(); },
       "damaged at message 2: message type 3 where 2 belongs; 1 message of it tossed",
       {"before-type-3"}},
      {"a packet cut in its header", "short.pkt", [&](BadInput&) { return good.substr(0, 30); },
       "damaged: shorter than a packet header"},
      {"a packet of plain text", "text.pkt", [&](BadInput&) { return garbage; }, "damaged at message 1"},
      {"a message larger than any base",
       "huge.pkt",
       [&](BadInput&) {
         return packetOf({echomail("MY.ECHO", "Id before-huge\r"), echomail("MY.ECHO", huge),
                          echomail("MY.ECHO", "Id after-huge\r")});
       },
       "message 2 in MY.ECHO is larger than a message base can hold (16711469 characters); "
       "2 messages of it tossed",
       {"before-huge", "after-huge"}},
  };
  for (const BadFile& row : rows) {
    SCOPED_TRACE(row.what);
    BadInput t;
    const std::string bytes = row.bytes(t);
    writeFile(t.in(row.name), bytes);

    CommandResult r = t.point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 88) << r.output;
    const std::string line = row.name + " set aside as " + row.name + ".bad: " + row.reason;
    EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    EXPECT_NE(readFile(t.point.logFile()).find(line), std::string::npos);
    EXPECT_NE(readFile(t.point.logFile()).find("set aside: 1\r\n"), std::string::npos);
    EXPECT_EQ(readFile(t.in(row.name + ".bad")), bytes);
    EXPECT_TRUE(readFile(t.in(row.name + ".bad.why")).starts_with(row.reason));
    EXPECT_EQ(entriesOf(t.point.inbound()),
              (std::vector<std::string>{row.name + ".bad", row.name + ".bad.why"}));
    t.expectStoredOnce(row.stored);
    EXPECT_EQ(readFile(t.outside.file("target")), "a file outside the point\n");
    CommandResult check = t.point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("Set aside in the inbound: " + row.name + ".bad (" + row.reason),
              std::string::npos)
        << check.output;

    // Every later run names it; a scan too.
    for (const char* mode : {"T", "S"}) {
      r = t.point.merivond({mode});
      EXPECT_EQ(r.exitCode, mode[0] == 'T' ? 2 : 1) << r.output;
      EXPECT_NE(r.output.find("Old bad file found: " + row.name + ".bad (" + row.reason), std::string::npos)
          << r.output;
    }
  }
}

// Files that are not bad, only awkward: nothing is set aside, and every
// message is stored once.
TEST(BadInput, AwkwardNamesLoseNothing) {
  BadInput t;
  const PointDir& point = t.point;
  auto in = [&t](const std::string& name) { return t.in(name); };
  const std::string same = "same.pkt";
  writeFile(in(same), packetOf({echomail("MY.ECHO", "Id waiting\r")}));
  writeFile(in("0000FFFF.TU0"), zipOf({{same, packetOf({echomail("MY.ECHO", "Id tuesday\r")})}}));
  writeFile(in("0000FFFF.WE0"),
            zipOf({{same, packetOf({echomail("MY.ECHO", "Id wednesday\r")})}, {"readme.txt", "hello"}}));
  writeFile(point.netmail() + "/notes.msg", "not a netmail");

  CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("0000FFFF.WE0 also holds files that are no packets, not taken: readme.txt\n"),
            std::string::npos)
      << r.output;
  t.expectStoredOnce({"waiting", "tuesday", "wednesday"});
  EXPECT_EQ(entriesOf(point.inbound()), std::vector<std::string>{});
  EXPECT_EQ(readFile(point.netmail() + "/notes.msg"), "not a netmail");
  EXPECT_EQ(point.mvbase({"check"}).exitCode, 0);
  EXPECT_EQ(point.merivond({"T"}).exitCode, 2);
}

// The tosser as the user nobody, over a point that nobody owns.
CommandResult tossAsNobody(const PointDir& point) {
  return mvtest::runCommand(point.root(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", MV_MERIVOND, "T"});
}

// A mailer that runs as another user leaves packets the tosser may read but not
// write (mode 644), or not even read.
TEST(BadInput, PacketsOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the point and its packets to other users";
  BadInput t;
  std::filesystem::permissions(t.point.root(), std::filesystem::perms(0755));
  ASSERT_EQ(mvtest::runCommand("/", {"/bin/chown", "-R", "65534:65534", t.point.root()}).exitCode, 0);
  if (tossAsNobody(t.point).exitCode == 126) GTEST_SKIP() << "the build directory is not readable by nobody";
  // Tossed by now: only the packets written from here on count.
  const std::string readable = packetOf({echomail("MY.ECHO", "Id readable\r")});
  const std::string unreadable = packetOf({echomail("MY.ECHO", "Id unreadable\r")});
  writeFile(t.in("readable.pkt"), readable);
  writeFile(t.in("unreadable.pkt"), unreadable);
  std::filesystem::permissions(t.in("readable.pkt"), std::filesystem::perms(0644));
  std::filesystem::permissions(t.in("unreadable.pkt"), std::filesystem::perms(0600));

  CommandResult r = tossAsNobody(t.point);
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(
      r.output.find("unreadable.pkt set aside as unreadable.pkt.bad: *.pkt-open error: Permission denied"),
      std::string::npos)
      << r.output;
  EXPECT_FALSE(fileExists(t.in("readable.pkt")));
  EXPECT_EQ(readFile(t.in("unreadable.pkt.bad")), unreadable);
  t.expectStoredOnce({"readable"});

  // A netmail folder that may be written but not listed holds numbers the toss
  // cannot see: the run stops before any packet, the packet waits.
  const std::string later = packetOf({echomail("MY.ECHO", "Id later\r")});
  writeFile(t.in("later.pkt"), later);
  std::filesystem::permissions(t.point.netmail(), std::filesystem::perms(0300));
  r = tossAsNobody(t.point);
  std::filesystem::permissions(t.point.netmail(), std::filesystem::perms(0755));
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("Can not read directory " + t.point.netmail() + ": Permission denied"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(t.in("later.pkt")), later);
  t.expectStoredOnce({"readable"});
}

// A bundle that unpacks to more than the limit is a bomb and is set aside; one
// that merely does not fit on the disk waits for the operator under its own name.
TEST(BadInput, BombsAndBundlesTooLargeForTheDisk) {
  BadInput t(false);
  mvtest::SmallFileSystem small(t.point.inbound(), "size=16m");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  t.addGoodMail();
  const std::string zeros(40 << 20, '\0');
  const std::string bomb = zipOf({{"a.pkt", zeros}});
  ASSERT_LT(bomb.size(), 1u << 20);
  writeFile(t.in("0000FFFF.TU0"), bomb);
  const uint64_t free = mv::freeSpaceOf(t.point.inbound());

  CommandResult r = t.point.merivond({"T"}, {"MERIVOND_UNPACK_LIMIT=4"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find(
                "0000FFFF.TU0 set aside as 0000FFFF.TU0.bad: it unpacks to more than 4 MB, the unpack limit"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(t.in("0000FFFF.TU0.bad")), bomb);
  t.expectStoredOnce({});
  EXPECT_GE(mv::freeSpaceOf(t.point.inbound()) + (1u << 20), free) << "the space is given back";

  // Below the limit but larger than the disk: nothing is set aside.
  std::filesystem::remove(t.in("0000FFFF.TU0.bad"));
  std::filesystem::remove(t.in("0000FFFF.TU0.bad.why"));
  writeFile(t.in("0000FFFF.WE0"), bomb);
  r = t.point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_TRUE(r.output.ends_with("\nInsuffizient diskspace\n")) << r.output;
  EXPECT_EQ(entriesOf(t.point.inbound()), std::vector<std::string>{"0000FFFF.WE0"});
  EXPECT_EQ(readFile(t.in("0000FFFF.WE0")), bomb);
  EXPECT_GE(mv::freeSpaceOf(t.point.inbound()) + (1u << 20), free);
}

// A packet that a program is still writing is left alone until it is done.
TEST(BadInput, APacketStillBeingWrittenIsLeftForTheNextRun) {
  BadInput t;
  std::string slow = packetOf({echomail("MY.ECHO", "Id slow\r" + std::string(4000, 's') + "\r")});
  writeFile(t.outside.file("slow.pkt"), slow);
  // Forty pieces, one every fifth of a second: far more often than the settle
  // time of two seconds that the toss waits for.
  const size_t piece = (slow.size() + 39) / 40;
  std::string script = "for i in $(seq 0 39); do dd if=" + t.outside.file("slow.pkt") +
                       " bs=" + std::to_string(piece) +
                       " skip=$i count=1 2>/dev/null >> slow.pkt; sleep 0.2; done";
  mvtest::BackgroundCommand writer(t.point.inbound(), {"/bin/sh", "-c", script});
  while (!fileExists(t.in("slow.pkt"))) usleep(10000);

  CommandResult r = t.point.merivond({"T"}, {"MERIVOND_SETTLE_WAIT=2"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("slow.pkt is still being written, left for the next run\n"), std::string::npos)
      << r.output;
  t.expectStoredOnce({});
  EXPECT_EQ(writer.wait().exitCode, 0);
  EXPECT_EQ(readFile(t.in("slow.pkt")), slow);

  BadInput::backdate(t.in("slow.pkt"));
  r = t.point.merivond({"T"}, {"MERIVOND_SETTLE_WAIT=2"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  t.expectStoredOnce({"slow"});
}

// A packet that another program writes to while it is tossed: what was read
// of it is taken back, and it waits whole for the next run.
TEST(BadInput, APacketChangedWhileItIsTossedIsTakenBack) {
  BadInput t;
  PacketBuilder written({0, 3250, 7, 0});
  for (int n = 0; n < 30; ++n) written.message(netmail("Id net-" + std::to_string(n) + "\r"));
  const std::string packet = written.terminator().bytes();
  // Held in the middle of the packet's netmail, once it has its working name.
  long good = mvtest::tossOperations(
      {{"0000G00D.MO0", readFile(t.in("0000G00D.MO0"))}, {"g3.pkt", readFile(t.in("g3.pkt"))}});
  long all = mvtest::tossOperations({{"0000G00D.MO0", readFile(t.in("0000G00D.MO0"))},
                                     {"g3.pkt", readFile(t.in("g3.pkt"))},
                                     {"x.pkt", packet}});
  writeFile(t.in("x.pkt"), packet);
  BadInput::backdate(t.in("x.pkt"));
  TempDir control;
  BackgroundCommand toss = mvtest::heldRun(t.point, {"T"}, good + (all - good) / 2, control);
  ASSERT_TRUE(mvtest::waitForFile(control.file("paused")));
  ASSERT_TRUE(fileExists(t.in("x.pkt.mvtoss"))) << "held inside the packet";
  std::ofstream(t.in("x.pkt.mvtoss"), std::ios::app) << "more";
  writeFile(control.file("resume"), "");
  CommandResult r = toss.wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("x.pkt changed while it was tossed, taken back and left for the next run\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(t.in("x.pkt")), packet + "more");
  t.expectStoredOnce({});
  EXPECT_EQ(t.point.mvbase({"check"}).exitCode, 0);
}

}  // namespace
