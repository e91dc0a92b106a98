// What the point's user has read: mvbase read marks the message in
// LASTREAD.BBS as message readers do (the operator's record when USERS.BBS
// names the operator, else the first), list --new shows the rest; and the one
// form of the dates in the listings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::pstring;
using mvtest::readFile;
using mvtest::word;

class MvbaseReading : public ::testing::Test {
 protected:
  void SetUp() override { point.createMessageBase(); }

  void post(const std::string& area) {
    std::string text = "text\n";
    ASSERT_EQ(point.mvbase({"post", "--area", area, "--to", "All", "--subject", "s"}, {}, &text).exitCode, 0);
  }
  std::string lastRead() const { return readFile(point.msgbase() + "/lastread.bbs"); }
  // The numbers that list --new shows.
  std::vector<int> unread() const {
    CommandResult r = point.mvbase({"list", "--new"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<int> numbers;
    for (size_t at = r.output.find('\n') + 1; at < r.output.size(); at = r.output.find('\n', at) + 1)
      numbers.push_back(std::stoi(r.output.substr(at, 5)));
    return numbers;
  }
  // A LASTREAD.BBS record: board 2's word `myEcho`, the others `others`.
  static std::string record(uint16_t myEcho, uint16_t others = 0) {
    std::string bytes;
    for (int b = 1; b <= 200; ++b) bytes += word(b == 2 ? myEcho : others);
    return bytes;
  }

  mvtest::PointDir point;
};

TEST_F(MvbaseReading, ReadMovesTheBoardsMarkOnNeverBackAndListNewShowsTheRest) {
  for (const char* area : {"MY.ECHO", "MY.ECHO", "MY.ECHO", "BAD.MAIL"}) post(area);
  EXPECT_EQ(unread(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/lastread.bbs"));

  ASSERT_EQ(point.mvbase({"read", "2"}).exitCode, 0);
  EXPECT_EQ(lastRead(), record(2)) << "made with the one record";
  EXPECT_EQ(unread(), (std::vector<int>{3, 4}));
  ASSERT_EQ(point.mvbase({"read", "1"}).exitCode, 0);
  EXPECT_EQ(lastRead(), record(2)) << "an older message leaves the mark";
  // A deleted message is not new.
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  headers[3 * 187 + 24] |= 0x01;
  mvtest::writeFile(point.msgbase() + "/MSGHDR.BBS", headers);
  EXPECT_EQ(unread(), (std::vector<int>{3}));
  ASSERT_EQ(point.mvbase({"read", "3"}).exitCode, 0);
  EXPECT_EQ(unread(), std::vector<int>{});
}

TEST_F(MvbaseReading, TheOperatorsUsersEntryNamesTheRecordAndOnlyItsBoardWordChanges) {
  post("MY.ECHO");
  // The name the point's posts are signed with is the operator's.
  std::string signer = readFile(point.msgbase() + "/MSGHDR.BBS").substr(78 + 1);
  signer.resize(static_cast<unsigned char>(readFile(point.msgbase() + "/MSGHDR.BBS")[78]));
  std::string upper = signer;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* what;
    size_t recordSize;
    std::vector<std::string> names;
    size_t record;
  } rows[] = {
      {"the second of three", 158, {"Sysop", upper, "Guest"}, 1},
      {"RemoteAccess 2 records", 1016, {"Sysop", "Guest", signer}, 2},
      {"no entry of that name: the first", 158, {"Sysop", "Guest"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string users;
    for (const std::string& name : row.names)
      users += pstring(name, 35) + std::string(row.recordSize - 36, 'x');
    mvtest::writeFile(point.msgbase() + "/USERS.BBS", users);
    // Two records whose board 2 is unread and whose other boards are not.
    std::string before = record(0, 1) + record(0, 7);
    mvtest::writeFile(point.msgbase() + "/lastread.bbs", before);
    ASSERT_EQ(point.mvbase({"read", "1"}).exitCode, 0);
    std::string expected = before;
    if (row.record < 2) expected.replace(row.record * 400 + 2, 2, word(1));
    else expected += record(1);
    EXPECT_EQ(lastRead(), expected);
  }
  // The name of the settings file comes before the system account's.
  mvtest::writeFile(point.path("merivond.conf"), "name = Joe Point\n");
  std::filesystem::permissions(point.path("merivond.conf"), std::filesystem::perms(0600));
  mvtest::writeFile(point.msgbase() + "/USERS.BBS", pstring(signer, 35) + std::string(122, 'x') +
                                                        pstring("joe point", 35) + std::string(122, 'x'));
  mvtest::writeFile(point.msgbase() + "/lastread.bbs", record(0) + record(0));
  ASSERT_EQ(point.mvbase({"read", "1"}).exitCode, 0);
  EXPECT_EQ(lastRead(), record(0) + record(1));
}

TEST_F(MvbaseReading, ListingsShowDatesInOneForm) {
  mvtest::PacketBuilder b({0, 3250, 7, 0});
  mvtest::TestMessage m = mvtest::echomail("MY.ECHO", "x\r");
  m.dateTime = "Tue  5 Mar 91 21:14";
  b.message(m).terminator();
  mvtest::writeFile(point.inbound() + "/a.pkt", b.bytes());
  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);
  // A date that is no date is shown as stored.
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  mvtest::writeFile(point.msgbase() + "/MSGHDR.BBS",
                    headers + headers.substr(0, 33) + pstring("13-45-91", 8) + headers.substr(42));
  CommandResult list = point.mvbase({"list"});
  EXPECT_NE(list.output.find("    1  MY.ECHO          1991-03-05 21:14  Joe Sender"), std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("    1  MY.ECHO          13-45-91 21:14    Joe Sender"), std::string::npos)
      << list.output;
}

}  // namespace
