// mvbase netmail list and read on netmail that other programs wrote: the
// addresses shown come from the kludges and the point's address entries, never
// from the words at 176-183, which a reader that writes the other layout fills
// with time stamps.
#include <gtest/gtest.h>

#include <string>

#include "common/stored_message.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;

struct Netmail {
  const char* from;
  uint16_t origNet, origNode;
  const char* to;
  uint16_t destNet, destNode;
  bool timeStamps;  // 176-183 as the other layout has them, else 0 as a toss writes them
  std::string text;
  // As list and read show the ends.
  const char* shownFrom;
  const char* shownTo;
};

class MvbaseNetmail : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    // Entry 0 stays the 2d 3250/7; entry 1 is the 4d point 2:250/12.7.
    point.record.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
    point.writeRecord();
  }

  void write(int number, const Netmail& m) const {
    mv::StoredMessage h;
    h.fromUserName = m.from;
    h.toUserName = m.to;
    h.subject = "Hello";
    h.dateTime = "21 Dec 26  10:00:00";
    h.origNet = m.origNet;
    h.origNode = m.origNode;
    h.destNet = m.destNet;
    h.destNode = m.destNode;
    h.attribute = 0x0101;
    std::string bytes = mvtest::encodedBytes(h);
    if (m.timeStamps) mvtest::putTimeStamps(bytes);
    mvtest::writeFile(point.netmail() + "/" + std::to_string(number) + ".msg", bytes + m.text + '\0');
  }

  mvtest::PointDir point;
};

TEST_F(MvbaseNetmail, AddressesComeFromTheKludgesAndThePointsEntries) {
  const Netmail rows[] = {
      // Written by a reader on this point, to a point of the boss.
      {"Joe Point", 250, 12, "Anna", 250, 12, true,
       "\x01INTL 2:250/12 2:250/12\r\x01"
       "FMPT 7\r\x01TOPT 3\rHi Anna\r",
       "Joe Point (2:250/12.7)", "Anna (2:250/12.3)"},
      // Tossed, without INTL: to the 4d address, so in its zone.
      {"Some Sysop", 250, 34, "Joe Point", 250, 12, false, "\x01TOPT 7\rHi Joe\r", "Some Sysop (2:250/34)",
       "Joe Point (2:250/12.7)"},
      // Written here from the 4d address, without INTL.
      {"Joe Point", 250, 12, "Some Sysop", 250, 34, true,
       "\x01"
       "FMPT 7\rHi\r",
       "Joe Point (2:250/12.7)", "Some Sysop (2:250/34)"},
      // Neither end is the point's: no zone is known.
      {"Stranger", 1, 2, "Other", 3, 4, true, "Hi\r", "Stranger (1/2)", "Other (3/4)"},
      // An INTL gives the zones even where an entry would give others.
      {"Far Away", 1, 2, "Joe Point", 250, 12, true, "\x01INTL 2:250/12 21:1/2\r\x01TOPT 7\rHi\r",
       "Far Away (21:1/2)", "Joe Point (2:250/12.7)"},
  };
  for (size_t k = 0; k < std::size(rows); ++k) write(static_cast<int>(k + 1), rows[k]);

  CommandResult list = point.mvbase({"netmail", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_EQ(list.output.find("23957"), std::string::npos) << list.output;
  for (size_t k = 0; k < std::size(rows); ++k) {
    std::string from = rows[k].shownFrom, to = rows[k].shownTo;
    std::string line = "    " + std::to_string(k + 1) + "  2026-12-21 10:00 " + from +
                       std::string(32 - from.size(), ' ') + " " + to + std::string(32 - to.size(), ' ') +
                       " Hello  [private local]\n";
    EXPECT_NE(list.output.find(line), std::string::npos) << line << list.output;

    CommandResult read = point.mvbase({"netmail", "read", std::to_string(k + 1)});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("From:     " + from + "\nTo:       " + to + "\n"), std::string::npos)
        << read.output;
  }
}

}  // namespace
