/*
 * Runs the setup program as a separate command in a temporary point directory and checks its exit
 * code, its exact output and the files it leaves. The configuration record lives inside the
 * program file: a test changes point.record in memory, writeRecord puts it into the file, the
 * command runs on that file, and savedRecord reads the result back. A change to point.record has
 * no effect on a run until it is written. The tests go through the imports, the two text exports,
 * the making of a message base, the copy of an older setup and the refusal of a damaged program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "common/executable_stamp.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::PointDir;

// Compared byte for byte with the program's output, so the wording here has to follow the
// program's text exactly. DamagedProgramRefusesToRun also searches the program file for the phrase
// in the last line.
const char kUsage[] =
    "Merivond Setup V 1.32\n"
    "\n"
    "Parameter: /IA = Import Areas from AREAS.BBS\n"
    "           /IF = Import Areas from FOLDER.SYS\n"
    "           /ES = Export Setup to MERIVOND.TXT\n"
    "           /EA = Export Areas to AREAS.BBS\n"
    "           /MB = Built new Message-Base\n";

// Fills up the area column of both exports, which is 53 characters wide: BAD.MAIL has 8 and takes
// 45 blanks, MY.ECHO has 7 and takes 46, a tag of 50 takes 3.
std::string blanks(size_t n) { return std::string(n, ' '); }

class SetupProgram : public ::testing::Test {
 protected:
  // Reads the program file and not point.record, so it shows what a run really stored. ASSERT
  // cannot be used in a function that returns a value; after a failed read the test is marked as
  // failed but goes on with whatever the record then holds.
  mv::ConfigRecord savedRecord() const {
    mv::ConfigRecord saved;
    EXPECT_EQ(mv::readRecordFromFile(point.mvconfig(), saved), mv::RecordRead::kRead);
    return saved;
  }
  // The record bytes of a program as built: all 0.
  void writeZeroRecord() const {
    // The zeros go through the decoder instead of using a default-constructed record, so the
    // fields get the values that zero bytes stand for in the file. point.record keeps its old
    // contents, and a later point.writeRecord() would bring that setup back.
    std::string zeros(mv::kConfigRecordSize, '\0');
    mvtest::writeRecordAt(point.mvconfig(),
                          mv::decodeConfigRecord(reinterpret_cast<const uint8_t*>(zeros.data())));
  }
  // A record with something in every part of the report, and a password in each
  // address entry in use.
  void writeSmallRecord() {
    // A reference, so the changes stay in the fixture after the record is written. Areas is
    // indexed by board number less one: Areas[4] is board 5 and Areas[199] is board 200.
    mv::ConfigRecord& r = point.record;
    r.ExtractOptions.clear();
    r.Binkley = true;
    // Only the origin numbers are replaced here. The entry is in 2d form, so 9:3250/7.3 has to
    // come out as 3250/7 in the report and in the first line of AREAS.BBS.
    r.Aka[0].Origin = {9, 3250, 7, 3};  // zones and points are not shown in 2d form
    r.Aka[0].PacketPassword = "SECRET0";
    // The two flags after the numbers are 4d and Ts. This entry has both and gets "(Ts)" in the
    // report; the next one is 4d without Ts and gets no such mark.
    r.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, true, "SECRET1"};
    r.Aka[2] = {"2:250/12", "2:250/1", {2, 250, 12, 0}, {2, 250, 1, 0}, true, false, "SECRET2"};
    r.Tearlines[0] = {"---", "--- Merivond V 1.32"};
    r.Tearlines[1] = {"--- Old", "--- New"};
    r.CopyRules[0] = {2, 17, "SYSOP"};
    // The same tag as board 2, so both boards must be listed. The last value is an index into Aka:
    // route 0 is printed as the boss of entry 0, 250/12, and route 1 as 2:250/12.
    r.Areas[4] = {"MY.ECHO", 0};
    r.Areas[199] = {std::string(50, 'T'), 1};
    point.writeRecord();
  }
  PointDir point;
};

TEST_F(SetupProgram, AreasImportFromTheCommandLine) {
  // The file name is in lower case and so is the tag on board 7, which must be stored in upper
  // case. Its first address, 250/12, is the boss of entry 0 and gives route 0; the second address
  // does not alter that.
  mvtest::writeFile(point.path("areas.bbs"),
                    "1 BAD.MAIL\r\n2 MY.ECHO 250/12\r\n7 new.echo 250/12 250/99\r\n");
  // The option is taken with a slash, a dash or no sign, in either case. The last set adds a
  // second parameter, whose effect is checked after the loop.
  for (std::vector<std::string> args : {std::vector<std::string>{"/ia"}, {"-IA"}, {"ia"}, {"IA", "/ES"}}) {
    // Puts the record without NEW.ECHO back before the run. Otherwise a spelling that imported
    // nothing would still pass on the area left by the one before.
    point.writeRecord();
    CommandResult r = point.mvconfigRun(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << r.output;
    EXPECT_EQ(r.output, "") << args[0];
    mv::ConfigRecord saved = savedRecord();
    EXPECT_EQ(saved.Areas[6], (mv::AreaEntry{"NEW.ECHO", 0})) << args[0];
    EXPECT_EQ(saved.Areas[1], (mv::AreaEntry{"MY.ECHO", 0})) << args[0];
  }
  EXPECT_FALSE(mvtest::fileExists(point.path("MERIVOND.TXT"))) << "a second parameter is ignored";
}

TEST_F(SetupProgram, UnknownParameterShowsTheUsage) {
  // The whole word must match after at most one leading sign: a letter too many, an unknown
  // letter, two signs and a shortened option all end in the usage text with exit code 1.
  for (const char* p : {"/IAX", "X", "-/ES", "/E"}) {
    CommandResult r = point.mvconfigRun({p});
    EXPECT_EQ(r.exitCode, 1) << p;
    EXPECT_EQ(r.output, kUsage) << p;
  }
}

TEST_F(SetupProgram, TextReportOfASmallRecord) {
  writeSmallRecord();
  CommandResult r = point.mvconfigRun({"/es", "/mb"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // Lines end in CR LF. Board numbers are right-aligned in three places, and boards without an
  // area are left out. An area without a route, such as BAD.MAIL, still gets its blanks up to the
  // route column.
  const std::string expected =
      "Netmailpath:  " + point.netmail() +
      "\r\n"
      "QBBSpath:     " +
      point.msgbase() +
      "\r\n"
      "Inbound:      " +
      point.inbound() +
      "\r\n"
      "Outbound:     " +
      point.outbound() +
      "\r\n"
      "Logfile:      " +
      point.logFile() +
      "\r\n"
      "Packer:       /usr/bin/zip\r\n"
      "Packoptions:  -q -j\r\n"
      "Extracter:    /usr/bin/unzip\r\n"
      "Extractopt:   Not defined\r\n"
      "Default area: 1\r\n"
      "Binkley:      TRUE\r\n"
      "\r\n"
      "AKA_0: 3250/7 ==> 250/12\r\n"
      "AKA_1: 2:250/12.7 ==> 2:250/12   (Ts)\r\n"
      "AKA_2: 2:250/12 ==> 2:250/1\r\n"
      "AKA_3: Not defined\r\nAKA_4: Not defined\r\nAKA_5: Not defined\r\nAKA_6: Not defined\r\n"
      "AKA_7: Not defined\r\nAKA_8: Not defined\r\nAKA_9: Not defined\r\n"
      "\r\n"
      "Tear_1: --- ==> --- Merivond V 1.32\r\n"
      "Tear_2: --- Old ==> --- New\r\n"
      "Tear_3: Not defined\r\n"
      "User_1: 2: SYSOP ==> 17\r\n"
      "User_2: Not defined\r\n"
      "User_3: Not defined\r\n"
      "\r\n"
      "  1: BAD.MAIL" +
      blanks(45) +
      "\r\n"
      "  2: MY.ECHO" +
      blanks(46) +
      "250/12\r\n"
      "  5: MY.ECHO" +
      blanks(46) +
      "250/12\r\n"
      "200: " +
      std::string(50, 'T') + blanks(3) + "2:250/12\r\n";
  std::string report = mvtest::readFile(point.path("MERIVOND.TXT"));
  EXPECT_EQ(report, expected);
  // The three passwords share this beginning, so one search covers them and its failure names the
  // reason more clearly than the comparison of the whole text.
  EXPECT_EQ(report.find("SECRET"), std::string::npos) << "passwords stay out of the report";
  EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/MSGHDR.BBS"));
}

TEST_F(SetupProgram, TextReportOfTheRecordAsBuilt) {
  // The export does not validate the setup: this record has no paths at all, for which /IC refuses
  // it, yet /ES must succeed. Empty paths and tools print as nothing, while the log file and both
  // option fields print "Not defined". With no tags there are no area lines, so the report ends at
  // the blank line.
  writeZeroRecord();
  ASSERT_EQ(point.mvconfigRun({"ES"}).exitCode, 0);
  std::string expected =
      "Netmailpath:  \r\nQBBSpath:     \r\nInbound:      \r\nOutbound:     \r\n"
      "Logfile:      Not defined\r\nPacker:       \r\nPackoptions:  Not defined\r\n"
      "Extracter:    \r\nExtractopt:   Not defined\r\nDefault area: 0\r\nBinkley:      FALSE\r\n\r\n";
  for (int k = 0; k <= 9; ++k) expected += "AKA_" + std::to_string(k) + ": Not defined\r\n";
  expected +=
      "\r\nTear_1: Not defined\r\nTear_2: Not defined\r\nTear_3: Not defined\r\n"
      "User_1: Not defined\r\nUser_2: Not defined\r\nUser_3: Not defined\r\n\r\n";
  EXPECT_EQ(mvtest::readFile(point.path("MERIVOND.TXT")), expected);
}

TEST_F(SetupProgram, AreasBbsExport) {
  const std::string head =
      "; #  Area                                                 Route\r\n"
      ";--------------------------------------------------------------\r\n";
  writeSmallRecord();
  // The mixed-case name must be found when the program looks for AREAS.BBS. Creating a second file
  // in upper case would leave two area files side by side.
  mvtest::writeFile(point.path("Areas.Bbs"), "old contents, replaced\r\n");
  ASSERT_EQ(point.mvconfigRun({"-ea"}).exitCode, 0);
  std::string areas = mvtest::readFile(point.path("Areas.Bbs"));
  // The first line holds the origin of address entry 0. Unlike in the report, the board number is
  // left-aligned and followed by two blanks, so the area column moves right as the number gets
  // longer.
  EXPECT_EQ(areas, "; 3250/7\r\n" + head + "1  BAD.MAIL" + blanks(45) +
                       "\r\n"
                       "2  MY.ECHO" +
                       blanks(46) +
                       "250/12\r\n"
                       "5  MY.ECHO" +
                       blanks(46) +
                       "250/12\r\n"
                       "200  " +
                       std::string(50, 'T') + blanks(3) + "2:250/12\r\n");
  EXPECT_EQ(areas.find("SECRET"), std::string::npos);
  EXPECT_FALSE(mvtest::fileExists(point.path("AREAS.BBS"))) << "the existing file is replaced";

  // The second export goes over the longer file of the first one, so area lines left behind at the
  // end would show up in the comparison.
  writeZeroRecord();
  ASSERT_EQ(point.mvconfigRun({"EA"}).exitCode, 0);
  EXPECT_EQ(mvtest::readFile(point.path("Areas.Bbs")), "; \r\n" + head);
}

TEST_F(SetupProgram, AreasBbsExportThenImportGivesTheSameRecord) {
  // Boss texts that do not contain each other, so that every route comes back.
  point.record.Aka[1] = {"2:250/12.7", "2:251/3", {2, 250, 12, 7}, {2, 251, 3, 0}, true, false, ""};
  point.record.Areas[4] = {"ROUTED.ONE", 1};
  point.record.Areas[199] = {std::string(50, 'T'), 0};
  point.writeRecord();
  ASSERT_EQ(point.mvconfigRun({"/EA"}).exitCode, 0);
  CommandResult r = point.mvconfigRun({"/IA"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Compares the whole record, so the import must also leave paths, passwords and the other fields
  // alone. The next check names the route, because a failure here would only say "false".
  EXPECT_TRUE(savedRecord() == point.record);
  EXPECT_EQ(savedRecord().Areas[4].Route, 1);
}

TEST_F(SetupProgram, ExportThatCannotCreateItsFile) {
  // A directory under the file's name makes opening for writing fail even for root, whom
  // permission bits would not stop. The second one is in lower case, yet the message names
  // AREAS.BBS.
  mvtest::makeDirectory(point.path("MERIVOND.TXT"));
  mvtest::makeDirectory(point.path("areas.bbs"));
  const struct {
    const char* option;
    const char* message;
  } rows[] = {{"/ES", "Can't open MERIVOND.TXT\n"}, {"/EA", "Can't open AREAS.BBS\n"}};
  for (const auto& row : rows) {
    CommandResult r = point.mvconfigRun({row.option});
    EXPECT_EQ(r.exitCode, 1) << row.option;
    EXPECT_EQ(r.output, row.message);
  }
}

TEST_F(SetupProgram, NewMessageBase) {
  // Readers on Linux open the base in lower case: the new files get those names,
  // while a file of the base already there keeps its own.
  mvtest::writeFile(point.msgbase() + "/MsgTxt.Bbs", "old text");
  CommandResult r = point.mvconfigRun({"/MB"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "New nessage-base is ready to use\n");
  std::string lastRead;
  // 200 pairs of the bytes 1 and 0, which makes 400 bytes. The length 2 is needed: without it the
  // string would end at the zero byte and each pair would be one byte long.
  for (int i = 0; i < 200; ++i) lastRead += std::string("\x01\x00", 2);
  const std::map<std::string, std::string> expected = {
      {"MsgTxt.Bbs", ""},
      {"lastread.bbs", lastRead},
      {"msghdr.bbs", ""},
      {"msgidx.bbs", ""},
      {"msginfo.bbs", std::string(406, '\0')},
      {"msgtoidx.bbs", ""},
  };
  // Comparing complete maps finds missing files, extra files and wrong contents at once, and the
  // order in which the directory is read does not matter. Lock files are left out since they are
  // not part of the base.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(point.msgbase()))
    if (e.path().extension() != ".lck") files[e.path().filename()] = mvtest::readFile(e.path());
  EXPECT_EQ(files, expected) << "an existing file is emptied, no second spelling made, no ECHOMAIL.BBS";

  // The tosser must accept the new base. Only exit code 99 and the complaint about a missing file
  // are ruled out; how the toss ends otherwise is not tested here.
  CommandResult toss = point.merivond({"T"});
  EXPECT_NE(toss.exitCode, 99) << toss.output;
  EXPECT_EQ(toss.output.find("Missing one QBBS-file"), std::string::npos) << toss.output;
}

TEST_F(SetupProgram, NewMessageBaseRefusals) {
  // The three refusals share one directory and build on each other, so their order counts. The
  // first must leave the real message base directory empty, which is the starting point for the
  // second.
  point.record.QbbsPath.clear();
  point.writeRecord();
  CommandResult r = point.mvconfigRun({"MB"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Invalid message-base path\n");
  EXPECT_TRUE(std::filesystem::is_empty(point.msgbase()));

  point.record.QbbsPath = point.msgbase();
  point.writeRecord();
  // The two names differ in case, but each base file is there only once, so this is an existing
  // base and not a clash of spellings. In NewMessageBase a text file alone did not stop /MB; here
  // there is a header file too.
  mvtest::writeFile(point.msgbase() + "/msghdr.bbs", "headers");
  mvtest::writeFile(point.msgbase() + "/MSGTXT.BBS", "text");
  r = point.mvconfigRun({"MB"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Message Base already exist\n");
  EXPECT_EQ(mvtest::readFile(point.msgbase() + "/msghdr.bbs"), "headers");
  EXPECT_EQ(mvtest::readFile(point.msgbase() + "/MSGTXT.BBS"), "text");

  // A base file under two spellings: one set is a reader's, and nothing is made.
  std::filesystem::remove(point.msgbase() + "/msghdr.bbs");
  mvtest::writeFile(point.msgbase() + "/msgtxt.bbs", "");
  r = point.mvconfigRun({"MB"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "The message base directory " + point.msgbase() +
                " holds base files under two spellings: MSGTXT.BBS and msgtxt.bbs. One of each must go "
                "(typically a reader created an empty set beside the base); nothing was changed\n");
  EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/msghdr.bbs"));
  EXPECT_EQ(mvtest::readFile(point.msgbase() + "/MSGTXT.BBS"), "text");
}

TEST_F(SetupProgram, NewMessageBaseFileThatCannotBeCreated) {
  // Makes one file of the set impossible to create. A header file left by the failed run would be
  // taken for an existing base, and the next /MB would be refused.
  mvtest::makeDirectory(point.msgbase() + "/MSGINFO.BBS");
  CommandResult r = point.mvconfigRun({"MB"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Can't create MSGINFO.BBS: Is a directory\n");
  EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/msghdr.bbs")) << "so that /MB can be run again";
}

TEST_F(SetupProgram, FolderImportIntoAReadOnlyProgram) {
  mvtest::TempDir fd;
  std::string record(122, '\0');
  // Twelve characters replace twelve, so the record stays 122 bytes long and the offsets below
  // still hold. The tag is the part before the semicolon, NEW.ECHO.
  record.replace(65, 12, "NEW.ECHO;New");
  // 0x10 is bit 4 of its byte, and as the fourth byte of the flags it counts from bit 24: 24 + 4 =
  // 28.
  record[110] = 0x10;  // bit 28 of the flags: imported
  record[120] = 7;     // board 7, route byte 0
  // An all-zero record comes first. It lacks the import flag and must be skipped, and it puts the
  // area into the second record, so board 7 can only come from the board byte and not from the
  // position.
  mvtest::writeFile(fd.file("FOLDER.SYS"), std::string(122, '\0') + record);
  // The import has to change a program file without write permission and leave its mode as it was.
  ASSERT_EQ(chmod(point.mvconfig().c_str(), 0555), 0);
  CommandResult r = point.mvconfigRun({"/IF"}, {"FD=" + fd.path() + "/"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct stat st;
  ASSERT_EQ(stat(point.mvconfig().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  mv::ConfigRecord saved = savedRecord();
  EXPECT_EQ(saved.Areas[6], (mv::AreaEntry{"NEW.ECHO", 0}));
  EXPECT_EQ(saved.Areas[1], (mv::AreaEntry{"", mv::kNoRoute})) << "the folder setup replaced the areas";

  // The saved program still passes its own check, and the tosser reads the new record.
  EXPECT_EQ(point.mvconfigRun({"/ES"}).exitCode, 0);
  EXPECT_NE(mvtest::readFile(point.path("MERIVOND.TXT")).find("  7: NEW.ECHO"), std::string::npos);
  // The scan gets a message base first, so that exit code 99 could not be due to missing base
  // files.
  point.createMessageBase();
  CommandResult scan = point.merivond({"S"});
  EXPECT_NE(scan.exitCode, 99) << scan.output;
}

// A record that uses every field: ten address entries in both forms, three tear
// line pairs and copy rules, areas on the first and the last board.
mv::ConfigRecord everyField(const PointDir& point) {
  // Starts from a copy, so point.record stays as it is. A caller that wants this record in a file
  // has to write it there.
  mv::ConfigRecord r = point.record;
  r.LogFile = point.path("LOG/MERIVOND.LOG");
  r.PackOptions = "-Q -J";
  r.ExtractOptions = "-O";
  // Even entries are 2d and odd ones 4d: k = 4 gives 3250/14 with zone and point 0, k = 3 gives
  // 2:250/12.13 with Ts set. Entry 5 has no password. The casts are needed because 10 + k is an
  // int, which braces do not narrow to uint16_t.
  for (uint16_t k = 0; k < mv::kAddressEntries; ++k) {
    std::string node = std::to_string(10 + k);
    if (k % 2 == 0)
      r.Aka[k] = {"3250/" + node,  "250/12", {0, 3250, static_cast<uint16_t>(10 + k), 0},
                  {0, 250, 12, 0}, false,    false,
                  "PW" + node};
    else
      r.Aka[k] = {"2:250/12." + node,
                  "2:250/12",
                  {2, 250, 12, static_cast<uint16_t>(10 + k)},
                  {2, 250, 12, 0},
                  true,
                  k == 3,
                  k == 5 ? "" : "SECRET" + node};
  }
  r.DefaultArea = 200;
  r.Tearlines = {mv::TearlinePair{"---", "--- Merivond V 1.32"}, {"--- OLD", "--- NEW"}, {"--- A", "--- B"}};
  r.CopyRules = {mv::CopyRule{1, 3, "SYSOP"}, {2, 4, "JOE POINT"}, {3, 200, "MEETING"}};
  r.Areas[0] = {"BAD.MAIL", mv::kNoRoute};
  r.Areas[1] = {"MY.ECHO", 0};
  r.Areas[2] = {"OTHER.ECHO", 3};
  r.Areas[199] = {std::string(50, 'T'), 9};
  r.Binkley = true;
  return r;
}

TEST_F(SetupProgram, CopiesTheSetupOfAnOlderProgram) {
  // The older program placed its record elsewhere in its file.
  mvtest::makeDirectory(point.path("old"));
  mvtest::makeDirectory(point.path("LOG"));
  // 777 bytes in front move everything in the older file, so its record is not at the offset it
  // has in the current build. The copy has to search for it. This file is only read and never run.
  mvtest::writeFile(point.path("old/mvconfig"), std::string(777, '\x90') + mvtest::readFile(MV_MVCONFIG));
  const mv::ConfigRecord older = everyField(point);
  mvtest::writeRecordAt(point.path("old/mvconfig"), older);
  // A fresh build replaces the prepared program, so the fields compared below cannot have been
  // there before the copy.
  std::filesystem::copy_file(MV_MVCONFIG, point.mvconfig(),
                             std::filesystem::copy_options::overwrite_existing);

  CommandResult r = point.mvconfigRun({"/ic", "old/mvconfig"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(savedRecord(), older);
  // Only the record changed: the program is still this build's, and passes its check.
  std::string built = mvtest::readFile(MV_MVCONFIG), copied = mvtest::readFile(point.mvconfig());
  // Splits both files at the record: the bytes before it and after it must be equal. Since the
  // program still runs with another record in between, the integrity check cannot depend on the
  // record's bytes.
  size_t record = *mv::findRecord(built);
  ASSERT_EQ(copied.size(), built.size());
  EXPECT_EQ(copied.substr(0, record), built.substr(0, record));
  EXPECT_EQ(copied.substr(record + mv::kConfigRecordSize), built.substr(record + mv::kConfigRecordSize));
  EXPECT_EQ(point.mvconfigRun({"/ES"}).exitCode, 0);
}

// An older build accepted relative directories, which its tosser took from the
// point directory it ran in, the one that holds its mvconfig.
TEST_F(SetupProgram, CopyAnchorsRelativeDirectoriesWhereTheOlderProgramIs) {
  mvtest::makeDirectory(point.path("old"));
  mvtest::makeDirectory(point.path("old/in"));
  mvtest::makeDirectory(point.path("old/netmail"));
  std::filesystem::copy_file(MV_MVCONFIG, point.path("old/mvconfig"));
  mv::ConfigRecord older = point.record;
  // Three relative forms, resolved from the directory "old": a leading dot and a trailing slash
  // vanish, "in" becomes old/in, and "../out" leaves "old" again and ends at the point's own
  // outbound directory.
  older.NetmailPath = "./netmail/";
  older.InboundPath = "in";
  older.OutboundPath = "../out";
  mvtest::writeRecordAt(point.path("old/mvconfig"), older);

  mvtest::TempDir elsewhere;  // the copy names the older program from another directory
  CommandResult r =
      mvtest::runCommand(elsewhere.path(), {point.mvconfig(), "/IC", point.path("old/mvconfig")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  mv::ConfigRecord saved = savedRecord();
  EXPECT_EQ(saved.NetmailPath, point.path("old/netmail"));
  EXPECT_EQ(saved.InboundPath, point.path("old/in"));
  EXPECT_EQ(saved.OutboundPath, point.outbound());
  EXPECT_EQ(saved.QbbsPath, point.msgbase()) << "an absolute path stays as it is";
}

TEST_F(SetupProgram, CopyRefusesWhatIsNoValidSetup) {
  mvtest::makeDirectory(point.path("old"));
  mvtest::writeFile(point.path("notes.txt"), std::string(20000, 'x'));
  const std::string zeros(mv::kConfigRecordSize, '\0');
  const mv::ConfigRecord unconfigured =
      mv::decodeConfigRecord(reinterpret_cast<const uint8_t*>(zeros.data()));
  mv::ConfigRecord noInbound = point.record;
  noInbound.InboundPath = point.path("gone");
  // Relative to the older program's directory, old/in does not exist.
  mv::ConfigRecord relativeInbound = point.record;
  relativeInbound.InboundPath = "in";
  // Cases without an older record need no old/mvconfig. The later ones start from a fresh build
  // with the given record, so the program is recognised and only its setup can be the reason for
  // the refusal.
  const struct {
    std::vector<std::string> arguments;
    std::optional<mv::ConfigRecord> olderRecord;  // written into old/mvconfig
    std::string message;
  } cases[] = {
      {{"/IC"}, {}, "Name the mvconfig to copy the setup from: mvconfig /IC FILE"},
      {{"/IC", "missing"}, {}, "Can't read missing"},
      {{"/IC", "old"}, {}, "Can't read old"},
      {{"/IC", "notes.txt"}, {}, "notes.txt is no Merivond setup program"},
      {{"/IC", MV_MERIVOND}, {}, std::string(MV_MERIVOND) + " is no Merivond setup program"},
      {{"/IC", "old/mvconfig"},
       unconfigured,
       "Setup of old/mvconfig not copied: Invalid netmail-path: empty"},
      {{"-ic", "old/mvconfig"},
       noInbound,
       "Setup of old/mvconfig not copied: Invalid inbound path: does not exist"},
      {{"/IC", "old/mvconfig"},
       relativeInbound,
       "Setup of old/mvconfig not copied: Invalid inbound path: does not exist"},
  };
  // The whole program file is compared after each case, because a refused copy must not change a
  // single byte of it.
  const std::string before = mvtest::readFile(point.mvconfig());
  for (const auto& c : cases) {
    if (c.olderRecord) {
      std::filesystem::copy_file(MV_MVCONFIG, point.path("old/mvconfig"),
                                 std::filesystem::copy_options::overwrite_existing);
      mvtest::writeRecordAt(point.path("old/mvconfig"), *c.olderRecord);
    }
    CommandResult r = point.mvconfigRun(c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.output, c.message + "\n");
    EXPECT_EQ(mvtest::readFile(point.mvconfig()), before) << c.message;
  }
}

TEST_F(SetupProgram, DamagedProgramRefusesToRun) {
  std::string image = mvtest::readFile(point.mvconfig());
  size_t text = image.find("Built new Message-Base");
  ASSERT_NE(text, std::string::npos);
  // Flips one bit: 'B' (0x42) becomes 'b' (0x62). Only text is changed, so the program still
  // starts and gets as far as its own check. No report may exist afterwards, as the check has to
  // come before the parameter is carried out.
  image[text] ^= 0x20;
  mvtest::writeFile(point.mvconfig(), image);
  CommandResult r = point.mvconfigRun({"/ES"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Program file " + point.mvconfig() + " is damaged (integrity check failed)\n");
  EXPECT_FALSE(mvtest::fileExists(point.path("MERIVOND.TXT")));
}

}  // namespace
