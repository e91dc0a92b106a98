// The console's character set, key decoder and key reading.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console_cp437.h"
#include "platform/console_keys.h"
#include "tests/support/console_script.h"

namespace mv {
namespace {

using mvtest::ScriptConsole;

// Byte 0 reads as a blank, while 1 and 127 have pictures of their own, so the lookup needs entries
// for the control codes as well as for the upper half.
TEST(Cp437, GlyphsOfTheSetupScreens) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {'A', U'A'},       {0, U' '},         {1, U'\u263A'},    {127, U'\u2302'},  {0x81, U'\u00FC'},
      {0x84, U'\u00E4'}, {0x94, U'\u00F6'}, {0x8E, U'\u00C4'}, {0xE1, U'\u00DF'}, {0xB2, U'\u2593'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'}, {0xBA, U'\u2551'}, {0xC8, U'\u255A'},
      {0xBC, U'\u255D'}, {0xDA, U'\u250C'}, {0xC4, U'\u2500'}, {0xBF, U'\u2510'}, {0xB3, U'\u2502'},
      {0xC0, U'\u2514'}, {0xD9, U'\u2518'}, {0xFF, U'\u00A0'},
  };
  // int() makes a failure print the byte's number; a uint8_t would be streamed as a raw character.
  for (const Case& c : cases) EXPECT_EQ(cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryHighCharacterComesBackFromItsGlyph) {
  // The counter is an int because a uint8_t wraps from 255 to 0 and would never reach 256.
  for (int byte = 128; byte < 256; ++byte) {
    std::optional<uint8_t> back = unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(byte)));
    // ASSERT leaves the test here, since dereferencing an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(back.has_value()) << byte;
    EXPECT_EQ(*back, byte);
  }
  EXPECT_EQ(unicodeToCp437(U'x'), 'x');
  // Two glyphs lead to one byte: 0xE1 is shown as U+00DF in the table above, yet a beta is
  // accepted for it too, so the way back is not a strict inverse.
  EXPECT_EQ(unicodeToCp437(U'\u03B2'), 0xE1);
  EXPECT_FALSE(unicodeToCp437(U'\u20AC').has_value());  // the euro sign is not in the set
}

TEST(KeyDecoder, TerminalKeysGiveDosCodes) {
  using Codes = std::vector<uint8_t>;
  struct Case {
    // Tells a curses KEY_ code from a typed character, as both arrive as plain numbers.
    bool functionKey;
    uint32_t key;
    // One code for a plain key, 0 and a scan code for an extended one (F9 gives 0, 67), empty when
    // the key is dropped.
    Codes codes;
  } cases[] = {
      {false, 'a', {'a'}},
      {false, U'\u00FC', {129}},  // the u-umlaut typed on a UTF-8 terminal
      {false, U'\u00DF', {225}},
      {false, 13, {13}},
      {false, '\n', {13}},
      {false, 9, {9}},
      {false, 27, {27}},
      {false, 127, {8}},
      {false, 8, {8}},
      {false, 0, {}},
      {false, U'\u20AC', {}},
      {true, KEY_BACKSPACE, {8}},
      {true, KEY_ENTER, {13}},
      {true, static_cast<uint32_t>(KEY_F(1)), {0, 59}},
      {true, static_cast<uint32_t>(KEY_F(9)), {0, 67}},
      {true, static_cast<uint32_t>(KEY_F(10)), {0, 68}},
      {true, KEY_HOME, {0, 71}},
      {true, KEY_UP, {0, 72}},
      {true, KEY_PPAGE, {0, 73}},
      {true, KEY_LEFT, {0, 75}},
      {true, KEY_RIGHT, {0, 77}},
      {true, KEY_END, {0, 79}},
      {true, KEY_DOWN, {0, 80}},
      {true, KEY_NPAGE, {0, 81}},
      {true, KEY_IC, {0, 82}},
      {true, KEY_DC, {0, 83}},
      {true, KEY_MOUSE, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeTerminalKey(c.functionKey, c.key), c.codes) << c.functionKey << " " << c.key;
  }
}

// The bytes after an ESC that the terminal library handed over alone: where a
// sequence ends, and what it stands for.
TEST(KeyDecoder, EscapeSequencesEndWhereTerminalsEndThem) {
  const struct {
    std::string_view tail;
    // False means that another byte has to be fetched: "[[" is still open because one more letter
    // belongs to that form, and "[[A" closes it. A control byte or 127 closes a sequence as well.
    bool ends;
  } cases[] = {
      {"", false},  {"[", false},    {"[1", false},    {"[1;", false},  {"[1~", true},
      {"[A", true}, {"[1;5A", true}, {"[[", false},    {"[[A", true},   {"O", false},
      {"OH", true}, {"x", true},     {"[1\x01", true}, {"[200~", true}, {std::string_view("[1\x7F", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeSequenceEnds(c.tail), c.ends) << c.tail;
  // The tail is 32 bytes long without a final letter; ending it anyway keeps a reader from
  // collecting bytes without limit.
  EXPECT_TRUE(escapeSequenceEnds("[" + std::string(31, '1'))) << "given up, however long";
}

TEST(KeyDecoder, EscapeSequencesOfKnownKeysAndTheRestIgnored) {
  using Codes = std::vector<uint8_t>;
  const struct {
    std::string_view tail;
    // Several spellings meet in one key: "[1~", "[7~", "OH" and "[H" are all Home.
    Codes codes;
  } cases[] = {
      {"", {27}},  // ESC alone
      {"[1~", {0, kScanHome}},
      {"[7~", {0, kScanHome}},
      {"OH", {0, kScanHome}},
      {"[H", {0, kScanHome}},
      {"[4~", {0, kScanEnd}},
      {"[8~", {0, kScanEnd}},
      {"OF", {0, kScanEnd}},
      {"[2~", {0, kScanIns}},
      {"[3~", {0, kScanDel}},
      {"[5~", {0, kScanPgUp}},
      {"[6~", {0, kScanPgDn}},
      {"[A", {0, kScanUp}},
      {"OD", {0, kScanLeft}},
      {"OP", {0, kScanF1}},
      {"[[E", {0, kScanF5}},
      {"[15~", {0, kScanF5}},
      {"[21~", {0, kScanF10}},
      {"[24~", {0, kScanF12}},
      {"[Z", {0, kScanShiftTab}},
      // Keys with modifiers, others that DOS has no key for, pieces and Alt keys:
      // nothing, so that no byte of them is typed.
      {"[1;5A", {}},
      {"[99~", {}},
      {"[200~", {}},
      {"[1", {}},
      {"[", {}},
      {"O", {}},
      {"x", {}},
      {"[M", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeEscapeSequence(c.tail), c.codes) << c.tail;
}

TEST(ScriptConsole, ExtendedKeysArriveAsTwoCodesAndTheScreenIsShownBeforeWaiting) {
  ScriptConsole console;
  console.type("a").press(kScanF10).key(kKeyEsc);
  console.cell(3, 4) = {'X', 0x4F};
  EXPECT_EQ(console.readCode(), 'a');
  // Keys are still queued, but codeWaiting() speaks of the second half of an extended key, so it
  // turns true once the 0 has been read.
  EXPECT_FALSE(console.codeWaiting());
  ASSERT_EQ(console.shown.size(), 1u);
  EXPECT_EQ(console.shown[0].text(3, 4, 1), "X");
  EXPECT_EQ(console.readCode(), 0);
  EXPECT_TRUE(console.codeWaiting());
  EXPECT_EQ(console.readCode(), kScanF10);
  EXPECT_EQ(console.shown.size(), 2u);  // the scan code came without waiting
  EXPECT_EQ(console.readCode(), kKeyEsc);
  // A script that has run out throws instead of blocking, so an editor that waits for one key too
  // many fails its test rather than hanging it.
  EXPECT_THROW(console.readCode(), std::runtime_error);
}

}  // namespace
}  // namespace mv
