// What leaves the point reaches its boss: the real merivond S in a temporary
// point, zip and unzip as packer and extractor. Two bosses whose routes give
// the same bundle name each get their own bundles, announced to them alone,
// with a Binkley-style mailer in the outbound of the boss's zone; a bundle that
// the packer made badly is never relied on; packet names never repeat inside a
// bundle; a listing that fails is no empty directory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::CommandResult;
using mvtest::fileExists;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;

constexpr const char* kMonday = "2026-12-21 10:00:00";

// The packets of a bundle, by name, as unzip gives them back.
std::map<std::string, std::string> bundlePackets(const std::string& bundle) {
  TempDir unpacked;
  CommandResult r = mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", bundle});
  EXPECT_EQ(r.exitCode, 0) << bundle << r.output;
  return mvtest::directoryContents(unpacked.path());
}

// The routes whose packets a bundle holds: the first character of a packet's
// name is its route.
std::string routesIn(const std::string& bundle) {
  std::string routes;
  for (const auto& [name, bytes] : bundlePackets(bundle)) routes += name[0];
  return routes;
}

// A file-attach message: the bundle path it names and the boss it goes to
// ("21:1/100").
std::pair<std::string, std::string> fileAttach(const std::string& bytes) {
  mv::StoredMessage m = mv::StoredMessage::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  return {m.subject,
          std::to_string(m.destZone) + ":" + std::to_string(m.destNet) + "/" + std::to_string(m.destNode)};
}

std::map<std::string, std::string> fileAttaches(const std::string& netmail) {
  std::map<std::string, std::string> named;
  for (const auto& [name, bytes] : mvtest::directoryContents(netmail)) named.insert(fileAttach(bytes));
  return named;
}

// A point in a temporary directory, scanned by the real merivond under a fake
// clock from Monday 2026-12-21 on.
struct Point {
  Point() { dir.createMessageBase(); }

  // A base of one outgoing message in each of the areas on boards 2 and 3;
  // the text says the round and the area.
  void writeMessages(int round) const {
    mvtest::BaseBuilder base;
    for (uint8_t board : {2, 3})
      base.add(
          {board, 0x60,
           "Round " + std::to_string(round) + " board " + std::to_string(board) + "\r * Origin: here\r"});
    base.write(dir.msgbase());
  }

  CommandResult scan(const std::string& when = kMonday, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all = env;
    all.insert(all.end(), mvtest::kSanitizerOptions.begin(), mvtest::kSanitizerOptions.end());
    return mvtest::runCommand(dir.root(), {MV_MERIVOND, "S"}, mvtest::withFakeClock(all, "@" + when));
  }

  std::string out(const std::string& name) const { return dir.outbound() + "/" + name; }

  // Route 0 is the point 2:250/12.7 under 2:250/12 (MY.ECHO), route 1 the
  // point 1/100.7 of the zone under 1/100 (OTHER.ECHO), both 4d: with equal net
  // and node differences both routes' bundles are named FFFF0007.
  void twoBosses(bool binkley, uint16_t zone) {
    mvtest::makeFourDPoint(dir.record.Aka[0]);
    mv::AddressEntry& aka = dir.record.Aka[1];
    aka.BossText = std::to_string(zone) + ":1/100";
    aka.OriginText = aka.BossText + ".7";
    aka.Origin = {zone, 1, 100, 7};
    aka.Boss = {zone, 1, 100, 0};
    aka.FourD = true;
    dir.record.Areas[2] = {"OTHER.ECHO", 1};
    dir.record.Binkley = binkley;
    dir.writeRecord();
  }

  mvtest::PointDir dir;
};

// --- two bosses, one bundle name ---------------------------------------------------

TEST(TwoBosses, FileAttachEveryBundleGoesToTheBossWhosePacketsItHolds) {
  Point p;
  p.twoBosses(false, 21);
  const std::string mo1 = p.out("FFFF0007.MO1"), mo2 = p.out("FFFF0007.MO2");
  const std::string mo3 = p.out("FFFF0007.MO3"), mo4 = p.out("FFFF0007.MO4");
  p.writeMessages(1);
  CommandResult r = p.scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(routesIn(mo1), "0");
  EXPECT_EQ(routesIn(mo2), "1");
  EXPECT_EQ(fileAttaches(p.dir.netmail()),
            (std::map<std::string, std::string>{{mo1, "2:250/12"}, {mo2, "21:1/100"}}));

  // Both still wait: neither is deleted, added to or taken by the other route.
  p.writeMessages(2);
  r = p.scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Deleting sent Archiv"), std::string::npos) << r.output;
  EXPECT_EQ(routesIn(mo1), "0");
  EXPECT_EQ(routesIn(mo2), "1");
  EXPECT_EQ(routesIn(mo3), "0");
  EXPECT_EQ(routesIn(mo4), "1");

  // The mailer sent what waited for 21:1/100: only those bundles go.
  for (const auto& [name, bytes] : mvtest::directoryContents(p.dir.netmail()))
    if (fileAttach(bytes).second == "21:1/100") std::filesystem::remove(p.dir.netmail() + "/" + name);
  p.writeMessages(3);
  r = p.scan("2026-12-21 12:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + mo2 + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + mo4 + "\n"), std::string::npos) << r.output;
  std::map<std::string, std::string> attaches = fileAttaches(p.dir.netmail());
  EXPECT_EQ(attaches.size(), 4u);
  for (const auto& [bundle, boss] : attaches) EXPECT_EQ(routesIn(bundle), boss == "2:250/12" ? "0" : "1");
}

TEST(TwoBosses, BinkleyEachBossInItsZonesOutboundOrUnderANumberOfItsOwn) {
  const struct {
    const char* what;
    uint16_t zone;                    // the second boss's
    std::string defaultZone;          // MERIVOND_DEFAULT_ZONE, or unset
    std::string firstDir, secondDir;  // the bosses' outbounds, below the point
    std::string secondBundle;         // the second route's bundle
  } rows[] = {
      {"second boss in zone 21", 21, "", "out", "out.015", "FFFF0007.MO1"},
      {"zone 21 the default", 21, "21", "out.002", "out", "FFFF0007.MO1"},
      {"both in zone 2", 2, "", "out", "out", "FFFF0007.MO2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Point p;
    p.twoBosses(true, row.zone);
    std::vector<std::string> env;
    if (!row.defaultZone.empty()) env.push_back("MERIVOND_DEFAULT_ZONE=" + row.defaultZone);
    const std::string first = p.dir.path(row.firstDir + "/FFFF0007.MO1");
    const std::string second = p.dir.path(row.secondDir + "/" + row.secondBundle);
    const std::string firstFlow = p.dir.path(row.firstDir + "/00FA000C.dlo");
    const std::string secondFlow = p.dir.path(row.secondDir + "/00010064.dlo");
    p.writeMessages(1);
    CommandResult r = p.scan(kMonday, env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(routesIn(first), "0");
    EXPECT_EQ(routesIn(second), "1");
    EXPECT_EQ(readFile(firstFlow), first + "\r\n");
    EXPECT_EQ(readFile(secondFlow), second + "\r\n");

    // Both still wait: each route adds to its own.
    p.writeMessages(2);
    r = p.scan("2026-12-21 11:00:00", env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Deleting sent Archiv"), std::string::npos) << r.output;
    EXPECT_EQ(routesIn(first), "00");
    EXPECT_EQ(routesIn(second), "11");
    EXPECT_EQ(readFile(firstFlow), first + "\r\n");
    EXPECT_EQ(readFile(secondFlow), second + "\r\n");

    // The mailer sent the first boss's bundle: that one goes, the other stays.
    std::filesystem::remove(firstFlow);
    p.writeMessages(3);
    r = p.scan("2026-12-21 12:00:00", env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Deleting sent Archiv: " + first + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(routesIn(second), "111");
    EXPECT_EQ(readFile(secondFlow), second + "\r\n");
  }
}

// A bundle that some other flow file in the outbound names (a boss no longer in
// the setup, or one whose flow file an older setup kept there) still waits.
TEST(TwoBosses, ABundleThatAnotherFlowFileNamesIsLeftAlone) {
  Point p;
  p.dir.record.Binkley = true;
  p.dir.writeRecord();
  const std::string waiting = p.out("0BB8FFFB.MO1");
  writeFile(waiting, "another boss's mail");
  writeFile(p.out("00010064.hlo"), "^" + waiting + "\r\n");
  p.writeMessages(1);
  CommandResult r = p.scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Deleting sent Archiv"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(waiting), "another boss's mail");
  EXPECT_EQ(readFile(p.out("00FA000C.dlo")), p.out("0BB8FFFB.MO2") + "\r\n");
  EXPECT_EQ(routesIn(p.out("0BB8FFFB.MO2")), "0");
}

// --- a bundle the packer made badly -------------------------------------------------

// The packer exits 0 but leaves a bundle that lacks a packet: the bundle, the
// flow file and the packets stay as they were, the run ends with 88 and says
// what is wrong, and with a working packer the next scan bundles everything.
TEST(BundleCheck, ABundleThatLacksAPacketIsNeverReliedOn) {
  const struct {
    const char* what;
    std::string script;  // run with the bundle copy and the packet's name
    std::string says;    // after "does not hold its packets: "
  } rows[] = {
      {"no archive at all", "printf 'no archive' > \"$1\"\n", "the extracting-utility returns error-code 9"},
      {"the earlier packet dropped", "rm -f \"$1\"\nexec /usr/bin/zip -q -j \"$1\" \"$2\"\n",
       ", which it held before, is lost"},
      {"the packet cut short",
       "t=$(mktemp -d)\nhead -c 100 \"$2\" > \"$t/$2\"\n/usr/bin/zip -q -j \"$1\" \"$t/$2\"\nrm -r \"$t\"\n",
       " does not come out as it was packed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Point p;
    p.dir.record.Binkley = true;
    p.dir.writeRecord();
    const std::string bundle = p.out("0BB8FFFB.MO1");
    const std::string flow = p.out("00FA000C.dlo");
    p.writeMessages(1);
    ASSERT_EQ(p.scan().exitCode, 0);
    const std::string before = readFile(bundle);

    writeFile(p.dir.path("packer"), "#!/bin/sh\n" + row.script);
    std::filesystem::permissions(p.dir.path("packer"), std::filesystem::perms(0755));
    p.dir.record.Packer = p.dir.path("packer");
    p.dir.record.PackOptions = "";
    p.dir.writeRecord();
    p.writeMessages(2);
    CommandResult r = p.scan("2026-12-21 11:00:00");
    EXPECT_EQ(r.exitCode, 88) << r.output;
    EXPECT_NE(r.output.find("The bundle that the Archiv-utility made does not hold its packets: "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(row.says + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(bundle), before);
    EXPECT_EQ(readFile(flow), bundle + "\r\n");
    std::vector<std::string> outbound;
    for (const auto& [name, bytes] : mvtest::directoryContents(p.dir.outbound())) outbound.push_back(name);
    // The flow file, the bundle and the waiting packet, no copy.
    ASSERT_EQ(outbound.size(), 3u);
    const std::string packet = outbound[2];
    EXPECT_TRUE(packet.ends_with(".PKT")) << packet;

    p.dir.record.Packer = "/usr/bin/zip";
    p.dir.record.PackOptions = "-q -j";
    p.dir.writeRecord();
    r = p.scan("2026-12-21 11:10:00");
    EXPECT_EQ(r.exitCode, 1) << r.output;  // the waiting packet bundled, nothing new
    EXPECT_EQ(routesIn(bundle), "00");
    EXPECT_FALSE(fileExists(p.out(packet)));
  }
}

// --- packet names -------------------------------------------------------------------

// The packets of a bundle by name, each with the clock reading in its header
// as "hhmmss".
std::map<std::string, std::string> packetTimes(const std::string& bundle) {
  std::map<std::string, std::string> times;
  for (const auto& [name, bytes] : bundlePackets(bundle)) {
    std::string text;
    for (size_t at : {10, 12, 14}) {
      int value = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
      text += static_cast<char>('0' + value / 10 % 10);
      text += static_cast<char>('0' + value % 10);
    }
    times[name] = text;
  }
  return times;
}

// A packet never takes the name of one in the outbound or in the bundle it
// goes into, whatever the clock says: it is named, and dated, a second later.
TEST(PacketNames, NeverTheNameOfAPacketThatWaits) {
  Point p;
  p.dir.record.Binkley = true;
  p.dir.writeRecord();
  const std::string bundle = p.out("0BB8FFFB.MO1");
  // Left by a scan that exported nothing; named as this scan's would be.
  writeFile(p.out("0L100000.PKT"), "a packet of a scan before");
  p.writeMessages(1);
  ASSERT_EQ(p.scan().exitCode, 0);
  // A second scan whose clock reads the same: a clock set back, or a scan
  // started in the same second.
  p.writeMessages(2);
  ASSERT_EQ(p.scan().exitCode, 0);
  EXPECT_EQ(packetTimes(bundle),
            (std::map<std::string, std::string>{{"0L100001.PKT", "100001"}, {"0L100002.PKT", "100002"}}));
  EXPECT_EQ(readFile(p.out("0L100000.PKT")), "a packet of a scan before");
  std::string texts;
  for (const auto& [name, bytes] : bundlePackets(bundle)) texts += bytes;
  EXPECT_NE(texts.find("Round 1 board 2"), std::string::npos);
  EXPECT_NE(texts.find("Round 2 board 2"), std::string::npos);
}

// --- listings that fail --------------------------------------------------------------

// A netmail directory that the scan may write but not list could hold the
// message that announces a waiting bundle: the scan stops, the bundle stays.
TEST(Listings, ANetmailDirectoryThatCannotBeListedIsNoEmptyOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scan as the user nobody";
  Point p;
  std::filesystem::permissions(p.dir.root(), std::filesystem::perms(0755));
  ASSERT_EQ(mvtest::runCommand("/", {"/bin/chown", "-R", "65534:65534", p.dir.root()}).exitCode, 0);
  // At the machine's time: the fake clock needs what nobody may not create.
  auto scanAsNobody = [&p] {
    return mvtest::runCommand(
        p.dir.root(),
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MV_MERIVOND, "S"},
        mvtest::kSanitizerOptions);
  };
  p.writeMessages(1);
  CommandResult r = scanAsNobody();
  if (r.exitCode == 126) GTEST_SKIP() << "the build directory is not readable by nobody";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, std::string> waiting = mvtest::directoryContents(p.dir.outbound());
  ASSERT_EQ(waiting.size(), 1u);
  const std::string bundle = p.out(waiting.begin()->first);

  std::filesystem::permissions(p.dir.netmail(), std::filesystem::perms(0300));
  p.writeMessages(2);
  r = scanAsNobody();
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("Can not read directory " + p.dir.netmail() + ": Permission denied\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(mvtest::directoryContents(p.dir.outbound()).count(waiting.begin()->first), 1u);

  std::filesystem::permissions(p.dir.netmail(), std::filesystem::perms(0755));
  r = scanAsNobody();
  // The scan that stopped changed nothing: this one exports its message.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("1 messages exported"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Deleting sent Archiv"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(bundle), waiting.begin()->second);
  EXPECT_EQ(fileAttaches(p.dir.netmail()).size(), 2u);
  for (const auto& [path, boss] : fileAttaches(p.dir.netmail())) EXPECT_EQ(routesIn(path), "0");
}

// --- binkd takes each bundle to its boss ------------------------------------------

// A TCP port on the loopback that nobody listens on just now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A binkd configuration: the domain's outbound and default zone, the node's
// addresses, where it receives, and the lines after.
std::string binkdConfig(const std::string& dir, const std::string& outbound, int zone,
                        const std::string& addresses, const std::string& more) {
  return "domain fidonet " + outbound + " " + std::to_string(zone) + "\n" + "address " + addresses + "\n" +
         "sysname \"test\"\nsysop \"test\"\nlocation \"test\"\nnodeinfo 115200,TCP,BINKP\n" + "inbound " +
         dir + "/in\ninbound-nonsecure " + dir + "/in\ntemp-inbound " + dir + "/tmp\nlog " + dir +
         "/binkd.log\nloglevel 6\n" + more;
}

// The point's binkd polls the boss of the second zone, which the flow file in
// the zone's outbound names, and sends it the bundle there; the next scan finds
// the bundle sent. The first boss's bundle stays.
TEST(TwoBosses, BinkdSendsEachBossItsOwnBundle) {
  constexpr const char* kBinkd = "/usr/sbin/binkd";
  if (access(kBinkd, X_OK) != 0) GTEST_SKIP() << "needs Debian's binkd (" << kBinkd << ")";
  Point p;
  p.twoBosses(true, 21);
  p.writeMessages(1);
  CommandResult r = p.scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string zoneBundle = p.dir.path("out.015/FFFF0007.MO1");
  ASSERT_EQ(routesIn(zoneBundle), "1");

  TempDir boss, caller;
  for (const TempDir* d : {&boss, &caller})
    for (const char* sub : {"in", "tmp", "out"}) mvtest::makeDirectory(d->file(sub));
  const int port = freePort();
  ASSERT_NE(port, 0);
  writeFile(boss.file("binkd.cfg"), binkdConfig(boss.path(), boss.file("out"), 21, "21:1/100@fidonet",
                                                "iport " + std::to_string(port) + "\n"));
  writeFile(caller.file("binkd.cfg"),
            binkdConfig(caller.path(), p.dir.outbound(), 2, "2:250/12.7@fidonet 21:1/100.7@fidonet",
                        "node 21:1/100@fidonet 127.0.0.1:" + std::to_string(port) + " -\n"));
  mvtest::BackgroundCommand server(boss.path(), {kBinkd, "-s", "-q", boss.file("binkd.cfg")});
  for (int tries = 0; tries < 100 && !listening(port); ++tries) usleep(50000);
  ASSERT_TRUE(listening(port)) << readFile(boss.file("binkd.log"));
  CommandResult poll =
      mvtest::runCommand(caller.path(), {kBinkd, "-p", "-q", "-P", "21:1/100", caller.file("binkd.cfg")});
  ASSERT_EQ(poll.exitCode, 0) << poll.output << readFile(caller.file("binkd.log"));
  server.kill();

  EXPECT_EQ(mvtest::directoryContents(boss.file("in")),
            (std::map<std::string, std::string>{{"FFFF0007.MO1", readFile(zoneBundle)}}))
      << readFile(caller.file("binkd.log"));
  EXPECT_FALSE(fileExists(p.dir.path("out.015/00010064.dlo")));
  EXPECT_FALSE(fileExists(p.dir.path("out.015/00010064.bsy")));

  p.writeMessages(2);
  r = p.scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + zoneBundle + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(routesIn(p.out("FFFF0007.MO1")), "00");
  EXPECT_EQ(routesIn(p.dir.path("out.015/FFFF0007.MO2")), "1");
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [from, to] : pairs)
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

// The point's round with binkd as the README sets it up: its binkd.conf and its
// cron line, with the point directory, the tosser and the boss's host of this
// test. The scan's bundle goes to the boss; the boss's bundle comes in, and the
// exec line has tossed it by the time the poll ends.
TEST(Binkd, TheReadmesSetupSendsAndTosses) {
  constexpr const char* kBinkd = "/usr/sbin/binkd";
  if (access(kBinkd, X_OK) != 0) GTEST_SKIP() << "needs Debian's binkd (" << kBinkd << ")";
  Point p;
  mvtest::makeFourDPoint(p.dir.record.Aka[0]);
  p.dir.record.Binkley = true;
  p.dir.writeRecord();
  p.writeMessages(1);

  TempDir boss;
  for (const char* sub : {"in", "tmp", "out", "out/00fa000c.pnt"}) mvtest::makeDirectory(boss.file(sub));
  const int port = freePort();
  ASSERT_NE(port, 0);
  writeFile(boss.file("binkd.cfg"),
            binkdConfig(boss.path(), boss.file("out"), 2, "2:250/12@fidonet",
                        "iport " + std::to_string(port) + "\nnode 2:250/12.7@fidonet - SESSIONPW\n"));
  // The boss's mail for the point: a bundle that its flow file names.
  writeFile(boss.file("00000001.PKT"),
            mvtest::PacketBuilder({2, 250, 12, 7})
                .message(mvtest::echomail("MY.ECHO", "Hello from the boss\r * Origin: The boss (2:250/12)\r"))
                .terminator()
                .bytes());
  const std::string bossBundle = boss.file("out/00fa000c.pnt/0000FFF5.MO0");
  ASSERT_EQ(
      mvtest::runCommand(boss.path(), {"/usr/bin/zip", "-q", "-j", bossBundle, "00000001.PKT"}).exitCode, 0);
  writeFile(boss.file("out/00fa000c.pnt/00000007.flo"), "^" + bossBundle + "\n");

  const std::vector<std::pair<std::string, std::string>> ours = {
      {"/usr/local/bin/merivond", MV_MERIVOND},
      {"/home/point/fido", p.dir.root()},
      {"boss.example.net", "127.0.0.1:" + std::to_string(port)},
  };
  std::string conf = mvtest::readmeBlock("# /home/point/fido/binkd.conf");
  ASSERT_NE(conf.find("\nexec "), std::string::npos) << conf;
  writeFile(p.dir.path("binkd.conf"), replaced(conf, ours));
  std::string cron = mvtest::readmeBlock(
      "*/15 * * * * cd /home/point/fido && /usr/local/bin/merivond S; /usr/sbin/binkd -p -P 2:250/12 "
      "/home/point/fido/binkd.conf");
  std::string command = replaced(cron.substr(std::string("*/15 * * * * ").size()), ours);

  mvtest::BackgroundCommand server(boss.path(), {kBinkd, "-s", "-q", boss.file("binkd.cfg")});
  for (int tries = 0; tries < 100 && !listening(port); ++tries) usleep(50000);
  ASSERT_TRUE(listening(port)) << readFile(boss.file("binkd.log"));
  CommandResult round = mvtest::runCommand("/", {"/bin/sh", "-c", command});
  server.kill();
  ASSERT_EQ(round.exitCode, 0) << round.output << readFile(p.dir.path("binkd.log"));

  // The boss got the scan's bundle, and nothing waits for it any more.
  std::map<std::string, std::string> received = mvtest::directoryContents(boss.file("in"));
  ASSERT_EQ(received.size(), 1u) << readFile(p.dir.path("binkd.log"));
  writeFile(boss.file("got.zip"), received.begin()->second);
  std::string packets;
  for (const auto& [name, bytes] : bundlePackets(boss.file("got.zip"))) packets += bytes;
  EXPECT_NE(packets.find("Round 1 board 2"), std::string::npos);
  EXPECT_FALSE(fileExists(p.out("00fa000c.dlo")));
  // The point got the boss's bundle, and the exec line tossed it.
  EXPECT_FALSE(fileExists(bossBundle));
  EXPECT_EQ(mvtest::directoryContents(p.dir.inbound()).size(), 0u);
  EXPECT_NE(readFile(p.dir.logFile()).find("toss"), std::string::npos) << readFile(p.dir.logFile());
  CommandResult listed = p.dir.mvbase({"list", "MY.ECHO"});
  EXPECT_NE(listed.output.find("Joe Sender"), std::string::npos) << listed.output;
}

}  // namespace
