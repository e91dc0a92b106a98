// The addresses of stored netmail: read from the kludges of the text, never
// from the words at 176-183, and completed with the zone of the point's own
// address entry that the message belongs to.
#include <gtest/gtest.h>

#include <string>

#include "common/config_record.h"
#include "common/netmail_address.h"
#include "common/stored_message.h"
#include "tests/support/packet_builder.h"

namespace {

using mv::NetAddress;
using mv::NetmailAddresses;

// A header from 250/12 to 250/34 whose words at 176-183 are time stamps.
mv::StoredMessage headerWithTimeStamps() {
  // Zones and points are left unset. The stamps go into the encoded bytes and the header is
  // decoded again, so the address reader meets them as it would in a stored header.
  mv::StoredMessage h;
  h.origNet = 250;
  h.origNode = 12;
  h.destNet = 250;
  h.destNode = 34;
  std::string bytes = mvtest::encodedBytes(h);
  mvtest::putTimeStamps(bytes);
  return mvtest::decodedBytes<mv::StoredMessage>(bytes);
}

// Where a kludge gives nothing usable, the row expects the header's own 250/12 and 250/34 with
// zone and point 0. INTL names the destination first: "1:250/34 2:250/12" puts zone 1 on the
// destination and zone 2 on the origin. The literals break before FMPT because F is a hex digit
// and would be read as part of the \x01 escape.
TEST(NetmailAddress, TheKludgesGiveZonesAndPoints) {
  const mv::StoredMessage h = headerWithTimeStamps();
  const struct {
    const char* what;
    std::string text;
    NetAddress origin, destination;
    bool hasIntl, intlZones;
  } rows[] = {
      {"no kludges: no zones, no points", "Hi\r", {0, 250, 12, 0}, {0, 250, 34, 0}, false, false},
      {"all three",
       "\x01INTL 1:250/34 2:250/12\r\x01"
       "FMPT 7\r\x01TOPT 3\rHi\r",
       {2, 250, 12, 7},
       {1, 250, 34, 3},
       true,
       true},
      {"LF line ends, blanks around the values",
       "Hi\n\x01INTL  1:250/34  2:250/12 \n\x01TOPT  3 \n",
       {2, 250, 12, 0},
       {1, 250, 34, 3},
       true,
       true},
      {"the first of two", "\x01TOPT 3\r\x01TOPT 9\r", {0, 250, 12, 0}, {0, 250, 34, 3}, false, false},
      {"not at the start of a line",
       "Hi \x01"
       "FMPT 7\r",
       {0, 250, 12, 0},
       {0, 250, 34, 0},
       false,
       false},
      {"after the text's NUL",
       std::string("Hi\r\0\x01TOPT 3\r", 11),
       {0, 250, 12, 0},
       {0, 250, 34, 0},
       false,
       false},
      {"another kludge's name", "\x01TOPTX 3\r", {0, 250, 12, 0}, {0, 250, 34, 0}, false, false},
      {"points that are no number",
       "\x01TOPT x\r\x01"
       "FMPT 70000\r",
       {0, 250, 12, 0},
       {0, 250, 34, 0},
       false,
       false},
      {"an INTL of 2d addresses", "\x01INTL 250/34 250/12\r", {0, 250, 12, 0}, {0, 250, 34, 0}, true, false},
      {"an INTL with zone 0", "\x01INTL 0:250/34 2:250/12\r", {0, 250, 12, 0}, {0, 250, 34, 0}, true, false},
      {"an INTL with more after it",
       "\x01INTL 1:250/34 2:250/12 x\r",
       {0, 250, 12, 0},
       {0, 250, 34, 0},
       true,
       false},
  };
  for (const auto& row : rows) {
    NetmailAddresses a = mv::readNetmailAddresses(h, row.text);
    EXPECT_EQ(a.origin, row.origin) << row.what;
    EXPECT_EQ(a.destination, row.destination) << row.what;
    // The flags differ when an INTL line is present but yields no zones: "INTL 250/34 250/12" sets
    // hasIntl alone.
    EXPECT_EQ(a.hasIntl, row.hasIntl) << row.what;
    EXPECT_EQ(a.intlZones, row.intlZones) << row.what;
  }
}

// Entry 0 has no zone and entry 3 is 2:250/12.7. With FMPT 7 the origin is 250/12.7 without a zone
// and matches entry 3. With INTL zone 3 the same origin misses entry 3, and the destination
// 3:250/34 falls to entry 0.
TEST(NetmailAddress, AMessageBelongsToTheEntryOfItsOriginElseOfItsDestination) {
  mv::ConfigRecord config;
  config.Aka[0] = {"250/34", "250/1", {0, 250, 34, 0}, {0, 250, 1, 0}, false, false, ""};
  config.Aka[3] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  const mv::StoredMessage h = headerWithTimeStamps();
  const struct {
    const char* what;
    std::string text;
    int entry;
    uint16_t zone;  // of both ends once the entry's zone is taken
  } rows[] = {
      {"written from entry 3 (FMPT)",
       "\x01"
       "FMPT 7\r",
       3, 2},
      {"to the 2d entry 0", "", 0, 0},
      {"written from a zone the entry is not in",
       "\x01INTL 3:250/34 3:250/12\r\x01"
       "FMPT 7\r",
       0, 3},
      {"neither end",
       "\x01"
       "FMPT 8\r\x01TOPT 1\r",
       -1, 0},
  };
  for (const auto& row : rows) {
    NetmailAddresses a = mv::readNetmailAddresses(h, row.text);
    int entry = mv::netmailEntry(config, a);
    EXPECT_EQ(entry, row.entry) << row.what;
    // An entry of -1 must not index Aka. Entry 3 turns the unknown zones into 2, while entry 0,
    // itself without a zone, leaves the INTL's 3 in place.
    if (entry >= 0) mv::takeZonesFrom(a, config.Aka[entry]);
    EXPECT_EQ(a.origin.zone, row.zone) << row.what;
    EXPECT_EQ(a.destination.zone, row.zone) << row.what;
  }
  // Only Aka[0] and Aka[3] were filled, so an all-zero address could otherwise match one of the
  // blank entries.
  EXPECT_EQ(mv::ownAddressEntry(config, {0, 0, 0, 0}), -1) << "an entry not in use is no address";
}

}  // namespace
