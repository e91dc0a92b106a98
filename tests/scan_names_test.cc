// The name and date arithmetic of the scan: bundle and flow file names, the
// bundle test, and the FTS-0001 date of a packed message.
#include <gtest/gtest.h>

#include "delivery/bundle_packets.h"
#include "tosser/scan/export_message.h"

namespace {

mv::AddressEntry entry(mv::NetAddress origin, mv::NetAddress boss, bool fourD) {
  mv::AddressEntry e;
  e.OriginText = "x";
  e.Origin = origin;
  e.Boss = boss;
  e.FourD = fourD;
  return e;
}

TEST(ScanNames, BundleBaseAndFlowFileNames) {
  const struct {
    mv::AddressEntry entry;
    const char* bundle;
    const char* flow;
  } rows[] = {
      {entry({0, 3250, 7, 0}, {0, 250, 12, 0}, false), "0BB8FFFB", "00FA000C.dlo"},
      {entry({2, 250, 12, 7}, {2, 250, 12, 0}, true), "FFFF0007", "00FA000C.dlo"},
      // A 4d entry without a point is a node: no point arithmetic.
      {entry({2, 250, 12, 0}, {2, 250, 12, 0}, true), "00000000", "00FA000C.dlo"},
      // The point is only used with the 4d flag.
      {entry({0, 250, 12, 7}, {0, 250, 12, 0}, false), "00000000", "00FA000C.dlo"},
      // Both differences wrap below zero, and the point sum wraps past 32 bits.
      {entry({2, 1, 1, 3}, {2, 2, 2, 0}, true), "FFFF0002", "00020002.dlo"},
      {entry({0, 65535, 65535, 0}, {0, 0, 0, 0}, false), "FFFFFFFF", "00000000.dlo"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(mv::bundleBaseName(row.entry), row.bundle);
    EXPECT_EQ(mv::flowFileName(row.entry), row.flow);
  }
}

TEST(ScanNames, WhichFilesAreBundles) {
  const struct {
    const char* name;
    int number;  // -1: not a bundle
  } rows[] = {
      {"0BB8FFFB.MO1", 1},  {"0BB8FFFB.SU0", 0},  {"0BB8FFFB.SA9", 9},  {"0bb8fffb.tu4", 4},
      {"0BB8FFFB.WE7X", 7}, {"0BB8FFFB.MOX", -1}, {"0BB8FFFB.XY1", -1}, {"0BB8FFFB.MO", -1},
      {"0BB8FFFB", -1},     {"0BB8FFFB.M1", -1},  {"0BB8FFFB.PKT", -1},
  };
  for (const auto& row : rows) {
    std::optional<int> number = mv::isBundleName(row.name);
    EXPECT_EQ(number.value_or(-1), row.number) << row.name;
  }
  EXPECT_STREQ(mv::dayExtension(0), ".SU");
  EXPECT_STREQ(mv::dayExtension(1), ".MO");
  EXPECT_STREQ(mv::dayExtension(6), ".SA");
}

TEST(ScanNames, FidoDateOfAStoredMessage) {
  const struct {
    const char* postDate;
    const char* postTime;
    const char* fidoDate;
  } rows[] = {
      {"03-05-91", "21:14", "05 Mar 91  21:14:00"},
      {"12-31-05", "00:00", "31 Dec 05  00:00:00"},
      {"01-01-00", "23:59", "01 Jan 00  23:59:00"},
      // Not a month: the fallback month (here June) stands in.
      {"13-05-91", "21:14", "05 Jun 91  21:14:00"},
      {"00-05-91", "21:14", "05 Jun 91  21:14:00"},
      {"x3-05-91", "21:14", "05 Jun 91  21:14:00"},
      {"", "", " Jun   :00"},
  };
  for (const auto& row : rows) {
    mv::MessageHeader header;
    header.postDate = row.postDate;
    header.postTime = row.postTime;
    EXPECT_EQ(mv::fidoDate(header, 6), row.fidoDate) << row.postDate;
  }
}

}  // namespace
