// The article numbers of the news server: they only grow, a toss adds higher
// ones, pack and rebuild (the real programs, killed or not) keep every kept
// message's number, and a map that no longer fits the base is made anew above
// every number given before; and what a session reads through them, its
// overview lines from the overview cache among it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/base_files.h"
#include "common/base_records.h"
#include "common/byte_order.h"
#include "mvbase/message_text.h"
#include "mvbase/news/article_map.h"
#include "mvbase/news/fnv_hash.h"
#include "mvbase/news/news_base.h"
#include "mvbase/news/overview_cache.h"
#include "mvbase/point.h"
#include "mvbase/tool_exit.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::readFile;
using mvtest::writeFile;

constexpr uint8_t kDeleted = mv::MessageAttribute::Deleted;

// Equal Message-IDs, equal hashes: the map asks no more of its hasher.
uint64_t msgidHash(const mv::NewMessage& m) {
  std::string msgid = mv::kludgeValue(mv::textLines(m.text), "MSGID");
  return mv::fnv1a64(msgid.empty() ? std::string(m.text) : msgid);
}

std::string msgidText(int serial, const std::string& body = "Hello\r") {
  return "\x01MSGID: 2:250/12 " + std::to_string(serial) + "\r" + body + " * Origin: here (2:250/12)\r";
}

// Message n of a board, with MSGID serial `serial` (n when 0) and a subject of its own.
mvtest::BaseMessage message(int board, int n, int serial = 0) {
  return {.board = static_cast<uint8_t>(board),
          .attributes = 0,
          .text = msgidText(serial ? serial : n),
          .subject = "Message " + std::to_string(n)};
}

// What a newsreader knows of a message: its group and number, by what stays
// of it over pack and rebuild.
struct Shown {
  unsigned board;
  uint32_t article;
  bool dupe;
  bool operator==(const Shown&) const = default;
};
using Numbers = std::map<uint32_t, Shown>;  // by fingerprint

class NewsNumbers : public ::testing::Test {
 public:
  void SetUp() override {
    point.createMessageBase();
    point.record.Areas[2] = {"OTHER.ECHO", 0};
    point.writeRecord();
  }

  std::string dir() const { return point.msgbase(); }

  mv::MapSources sources() const {
    mv::BaseFileNames names = mv::baseFileNames(dir());
    return {dir(), names.header, names.text, point.netmail(), &point.record};
  }

  // Loads, syncs and saves the map as a session does; `renumbered` gets the
  // reason of a map made anew.
  mv::ArticleMap sync(std::string* renumbered = nullptr, uint32_t now = 1000) const {
    mv::ArticleMap map;
    EXPECT_TRUE(map.load(dir()).ok());
    std::string reason;
    mv::Status synced = map.sync(sources(), msgidHash, now, reason);
    EXPECT_TRUE(synced.ok()) << synced.message();
    if (map.changed()) {
      EXPECT_TRUE(map.save(dir()).ok());
    }
    if (renumbered) *renumbered = reason;
    else EXPECT_EQ(reason, "");
    return map;
  }

  static Numbers numbers(const mv::ArticleMap& map) {
    Numbers shown;
    for (const mv::ArticleEntry& e : map.entries())
      if (!e.deleted && e.article) shown[e.fingerprint] = {e.board, e.article, e.dupe};
    return shown;
  }

  // The base's headers, changed by `change`, written back in place, and the
  // counters of MSGINFO.BBS as a BBS keeps them (live messages in all and by board).
  void changeHeaders(const std::function<void(uint32_t, mv::MessageHeader&)>& change) const {
    mv::BaseFileNames names = mv::baseFileNames(dir());
    std::string bytes = readFile(names.header), infoBytes = readFile(names.info);
    mv::MessageInfo info = mvtest::decodedBytes<mv::MessageInfo>(infoBytes);
    info.totalMessages = 0;
    info.boardCounts = {};
    for (uint32_t k = 0; (k + 1) * mv::MessageHeader::kSize <= bytes.size(); ++k) {
      auto* h = reinterpret_cast<uint8_t*>(bytes.data() + k * mv::MessageHeader::kSize);
      mv::MessageHeader header = mv::MessageHeader::decode(h);
      change(k, header);
      header.encode(h);
      if (header.messageAttributes & kDeleted) continue;
      ++info.totalMessages;
      ++info.boardCounts[header.board - 1];
    }
    writeFile(names.header, bytes);
    writeFile(names.info, mvtest::encodedBytes(info));
  }

  // A netmail file of the folder, without MSGID.
  void writeNetmail(int number, uint16_t origNet, uint16_t origNode, uint16_t destNet,
                    uint16_t destNode) const {
    mv::StoredMessage h;
    h.fromUserName = "Anna";
    h.toUserName = "Joe Point";
    h.subject = "Netmail " + std::to_string(number);
    h.dateTime = "21 Dec 26  10:00:00";
    h.origNet = origNet;
    h.origNode = origNode;
    h.destNet = destNet;
    h.destNode = destNode;
    writeFile(point.netmail() + "/" + std::to_string(number) + ".msg",
              mvtest::encodedBytes(h) + "Hi\r" + '\0');
  }

  // Runs mvbase `command` killed at each of its file operations, each time
  // from the base and map as they are now; once the next run (check) has
  // finished or taken back what it left, and after `then` with that run's
  // result, each of the `kept` messages shown has the number it had.
  void killAtEachStep(const std::vector<std::string>& command, size_t kept,
                      const std::function<void(const mvtest::CommandResult&)>& then) {
    Numbers before = numbers(sync());
    std::map<std::string, std::string> old = mvtest::directoryContents(dir());
    long steps = point.mvbaseFaultSteps(command);
    ASSERT_GT(steps, 10);
    for (long n = 1; n <= steps; ++n) {
      SCOPED_TRACE("killed at step " + std::to_string(n));
      for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove(e.path());
      for (const auto& [name, bytes] : old) writeFile(dir() + "/" + name, bytes);
      mvtest::CommandResult killed = point.mvbase(
          command, {"MV_FAULT_AT=" + std::to_string(n), "MV_FAULT_ACTION=kill"}, nullptr, MV_MVBASE_FAULTS);
      EXPECT_EQ(killed.exitCode, -1) << killed.output;
      mvtest::CommandResult check = point.mvbase({"check"});
      Numbers now = numbers(sync());
      EXPECT_EQ(now.size(), kept);
      for (const auto& [fingerprint, shown] : now) EXPECT_EQ(before.at(fingerprint), shown);
      then(check);
      EXPECT_EQ(numbers(sync()), now);
    }
  }

  mvtest::PointDir point;
};

// Six messages: two in board 2, a deleted one, one in board 3, two more in 2.
class NewsNumbersBase : public NewsNumbers {
 public:
  void SetUp() override {
    NewsNumbers::SetUp();
    for (int i = 1; i <= 6; ++i) base.add(message(i == 4 ? 3 : 2, i));
    base.write(dir());
    changeHeaders([](uint32_t k, mv::MessageHeader& h) {
      if (k == 2) h.messageAttributes |= kDeleted;
    });
  }

  mvtest::BaseBuilder base;
};

TEST_F(NewsNumbersBase, NumbersStartAtOneInStorageOrderPerGroup) {
  mv::ArticleMap map = sync();
  ASSERT_EQ(map.entries().size(), 6u);
  std::vector<uint32_t> articles;
  for (const mv::ArticleEntry& e : map.entries()) articles.push_back(e.article);
  // The deleted message has its number too: an undelete shows it again under it.
  EXPECT_EQ(articles, (std::vector<uint32_t>{1, 2, 3, 1, 4, 5}));
  EXPECT_EQ(map.group(2).size(), 4u);
  EXPECT_EQ(map.find(2, 3), nullptr);
  ASSERT_NE(map.find(2, 4), nullptr);
  EXPECT_EQ(map.find(2, 4)->key, 5);
  EXPECT_EQ(map.highWater(2), 5u);
  EXPECT_EQ(map.highWater(3), 1u);
  EXPECT_TRUE(mvtest::fileExists(dir() + "/merivond-news.map"));
  EXPECT_TRUE(mvtest::fileExists(dir() + "/merivond-news.top"));
  // Read again from the files, the map is the same.
  mv::ArticleMap again;
  ASSERT_TRUE(again.load(dir()).ok());
  EXPECT_EQ(again.entries(), map.entries());
}

TEST_F(NewsNumbersBase, ATossAddsHigherNumbersAndKeepsTheOldOnes) {
  Numbers before = numbers(sync());
  mvtest::PacketBuilder packet({0, 3250, 7, 0});
  for (auto [tag, n] : {std::pair{"MY.ECHO", 7}, std::pair{"OTHER.ECHO", 8}}) {
    mvtest::TestMessage m = mvtest::echomail(tag, msgidText(n));
    m.subject = "Message " + std::to_string(n);
    packet.message(m);
  }
  packet.terminator();
  writeFile(point.inbound() + "/1.pkt", packet.bytes());
  mvtest::CommandResult toss = point.merivond({"T"});
  mv::ArticleMap map = sync(nullptr, 2000);
  Numbers after = numbers(map);
  ASSERT_EQ(after.size(), before.size() + 2) << toss.output;
  for (const auto& [fingerprint, shown] : before) EXPECT_EQ(after[fingerprint], shown);
  const mv::ArticleEntry& seven = map.entries()[6];
  const mv::ArticleEntry& eight = map.entries()[7];
  EXPECT_EQ(seven.board, 2);
  EXPECT_EQ(seven.article, 6u);
  EXPECT_EQ(eight.board, 3);
  EXPECT_EQ(eight.article, 2u);
  EXPECT_EQ(seven.seen, 2000u);
  EXPECT_EQ(map.entries()[0].seen, 1000u);
}

TEST_F(NewsNumbersBase, APackThatDropsMessagesKeepsTheOthersNumbers) {
  Numbers before = numbers(sync());
  // The deleted message goes, and the oldest of board 2 beyond --keep.
  mvtest::CommandResult packed = point.mvbase({"pack", "--keep", "3"});
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  mv::ArticleMap map = sync();
  Numbers after = numbers(map);
  EXPECT_EQ(after.size(), 4u);
  for (const auto& [fingerprint, shown] : after) EXPECT_EQ(before.at(fingerprint), shown);
  std::vector<uint16_t> keys;
  for (const mv::ArticleEntry& e : map.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<uint16_t>{1, 2, 3, 4}));
}

// Five messages numbered 1, 2, 2, 2, 5: the second and third 2 do not
// increase, and rebuild raises them.
class NewsNumbersUnordered : public NewsNumbers {
 public:
  void SetUp() override {
    NewsNumbers::SetUp();
    mvtest::BaseBuilder base;
    for (int i = 1; i <= 5; ++i) base.add(message(i == 4 ? 3 : 2, i));
    base.write(dir());
    changeHeaders([](uint32_t k, mv::MessageHeader& h) {
      if (k == 2 || k == 3) h.messageNumber = 2;
    });
  }
};

TEST_F(NewsNumbersUnordered, RebuildRaisingNumbersKeepsTheArticleNumbers) {
  Numbers before = numbers(sync());
  ASSERT_EQ(before.size(), 5u);
  mvtest::CommandResult rebuilt = point.mvbase({"rebuild"});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.output;
  ASSERT_NE(rebuilt.output.find("Raised the numbers of 2 headers"), std::string::npos) << rebuilt.output;
  mv::ArticleMap map = sync();
  EXPECT_EQ(numbers(map), before);
  std::vector<uint16_t> keys;
  for (const mv::ArticleEntry& e : map.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

TEST_F(NewsNumbersUnordered, AKilledRebuildLeavesTheArticleNumbers) {
  // The headers may be mended already, the map not yet in place.
  killAtEachStep({"rebuild"}, 5,
                 [this](const mvtest::CommandResult&) { ASSERT_EQ(point.mvbase({"rebuild"}).exitCode, 0); });
}

TEST_F(NewsNumbersBase, AKilledPackLeavesMapAndBaseMatching) {
  // The deleted message goes, or stays deleted.
  killAtEachStep({"pack"}, 5,
                 [](const mvtest::CommandResult& check) { EXPECT_EQ(check.exitCode, 0) << check.output; });
}

TEST_F(NewsNumbersBase, AMapThatNoLongerFitsIsMadeAnewAboveTheOldNumbers) {
  struct Case {
    const char* what;
    std::function<void(NewsNumbersBase&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"another program packed the base, renumbering it from 1",
       [](NewsNumbersBase& t) {
         mvtest::BaseBuilder packed;
         for (int i : {1, 2, 4, 5, 6}) packed.add(message(i == 4 ? 3 : 2, i));
         packed.write(t.dir());
       },
       "message 3 is not the message the map knew under that number"},
      {"another message under a known number",
       [](NewsNumbersBase& t) {
         t.changeHeaders([](uint32_t k, mv::MessageHeader& h) {
           if (k == 1) h.subject = "Something else";
         });
       },
       "message 2 is not the message the map knew under that number"},
      {"the map was removed",
       [](NewsNumbersBase& t) { std::filesystem::remove(t.dir() + "/merivond-news.map"); },
       "the map is missing"},
      {"the map was cut short",
       [](NewsNumbersBase& t) { std::filesystem::resize_file(t.dir() + "/merivond-news.map", 300); },
       "the map is damaged"},
  };
  std::map<std::string, std::string> old = mvtest::directoryContents(dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : old) writeFile(dir() + "/" + name, bytes);
    std::filesystem::remove(dir() + "/merivond-news.map");
    std::filesystem::remove(dir() + "/merivond-news.top");
    mv::ArticleMap first = sync();
    c.spoil(*this);
    std::string reason;
    mv::ArticleMap renewed = sync(&reason);
    EXPECT_EQ(reason, c.reason);
    ASSERT_GE(renewed.entries().size(), 5u);
    for (const mv::ArticleEntry& e : renewed.entries())
      EXPECT_GT(e.article, first.highWater(e.board)) << "message " << e.key;
    // Made anew, the map fits: the next sync changes nothing.
    std::string again;
    EXPECT_FALSE(sync(&again).changed());
    EXPECT_EQ(again, "");
  }
}

TEST_F(NewsNumbers, NumbersStartFromOneOnlyWhenNeitherMapNorMarksExist) {
  mvtest::BaseBuilder base;
  base.add({.text = msgidText(1)});
  base.write(dir());
  EXPECT_EQ(sync().entries()[0].article, 1u);
  std::filesystem::remove(dir() + "/merivond-news.map");
  std::filesystem::remove(dir() + "/merivond-news.top");
  EXPECT_EQ(sync().entries()[0].article, 1u);
  std::filesystem::remove(dir() + "/merivond-news.top");
  // The map alone still knows the marks, and the top comes back.
  base.add({.text = msgidText(2)});
  base.append(dir());
  EXPECT_EQ(sync().entries()[1].article, 2u);
  EXPECT_TRUE(mvtest::fileExists(dir() + "/merivond-news.top"));
}

TEST_F(NewsNumbers, DupesAreFlaggedOnceAndKeepTheirFlag) {
  mvtest::BaseBuilder base;
  // The first message's MSGID comes twice more: crossposted to board 3, and again.
  base.add(message(2, 1));
  base.add(message(3, 2, 1));
  base.add(message(2, 3, 1));
  base.add(message(2, 4));
  base.write(dir());
  mv::ArticleMap map = sync();
  std::vector<bool> dupes;
  for (const mv::ArticleEntry& e : map.entries()) dupes.push_back(e.dupe);
  EXPECT_EQ(dupes, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(map.withIdHash(map.entries()[0].idHash), (std::vector<uint32_t>{0, 1, 2}));
  // The first deleted and packed away: the others stay dupes, under their numbers.
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 0) h.messageAttributes |= kDeleted;
  });
  Numbers before = numbers(sync());
  ASSERT_EQ(point.mvbase({"pack"}).exitCode, 0);
  EXPECT_EQ(numbers(sync()), before);
  EXPECT_TRUE(sync().entries()[0].dupe);
}

TEST_F(NewsNumbers, AMovedMessageGetsANewNumberInItsNewGroup) {
  mvtest::BaseBuilder base;
  for (int i = 1; i <= 3; ++i) base.add(message(i == 3 ? 3 : 2, i));
  base.write(dir());
  sync();
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 0) h.board = 3;
  });
  mv::ArticleMap map = sync();
  EXPECT_EQ(map.entries()[0].board, 3);
  EXPECT_EQ(map.entries()[0].article, 2u);
  EXPECT_EQ(map.find(2, 1), nullptr);
  EXPECT_EQ(map.group(2).size(), 1u);
  EXPECT_EQ(map.group(3).size(), 2u);
  // Moved back, it gets another new number: numbers are never given twice.
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 0) h.board = 2;
  });
  EXPECT_EQ(sync().entries()[0].article, 3u);
}

TEST_F(NewsNumbers, TheNetmailGroupNumbersOnlyThePointsOwnNetmail) {
  writeNetmail(3, 250, 12, 3250, 7);  // to the point
  writeNetmail(5, 250, 12, 250, 99);  // between two others, passing through
  writeNetmail(9, 3250, 7, 250, 12);  // from the point
  mvtest::BaseBuilder base;
  base.add({.text = msgidText(1)});
  base.write(dir());
  mv::ArticleMap map = sync();
  std::vector<uint32_t> shown;
  for (uint32_t i : map.group(mv::kNetmailBoard)) shown.push_back(map.entries()[i].key);
  EXPECT_EQ(shown, (std::vector<uint32_t>{3, 9}));
  EXPECT_EQ(map.find(mv::kNetmailBoard, 2)->key, 9);
  // A file sent and removed, one new: the others keep their numbers.
  std::filesystem::remove(point.netmail() + "/3.msg");
  writeNetmail(10, 250, 12, 3250, 7);
  map = sync();
  EXPECT_EQ(map.find(mv::kNetmailBoard, 1), nullptr);
  EXPECT_EQ(map.find(mv::kNetmailBoard, 2)->key, 9);
  EXPECT_EQ(map.find(mv::kNetmailBoard, 3)->key, 10);
  // The number of a file gone given to a new one, a file renumbered: new
  // messages, with new numbers; the rest of the map stays.
  std::filesystem::remove(point.netmail() + "/10.msg");
  writeNetmail(10, 3250, 7, 250, 12);
  std::filesystem::rename(point.netmail() + "/9.msg", point.netmail() + "/1.msg");
  map = sync();
  EXPECT_EQ(map.find(mv::kNetmailBoard, 2), nullptr);
  EXPECT_EQ(map.find(mv::kNetmailBoard, 4)->key, 1);
  EXPECT_EQ(map.find(mv::kNetmailBoard, 5)->key, 10);
  EXPECT_EQ(map.find(2, 1)->key, 1);
}

// The reading side over the same numbers: Message-IDs that survive pack, dupes
// told apart, threads from both kinds of reply link, the notice of a map made
// anew, and only the point's own netmail.
class NewsReading : public NewsNumbers {
 public:
  void SetUp() override {
    NewsNumbers::SetUp();
    base.add(message(2, 1));
    mvtest::BaseMessage noMsgid = message(2, 2);
    noMsgid.text = "No MSGID here\r";
    noMsgid.previousReply = 1;
    base.add(noMsgid);
    mvtest::BaseMessage answer = message(2, 3);
    answer.text = "\x01REPLY: 2:250/12 1\r" + msgidText(3);
    answer.previousReply = 1;
    base.add(answer);
    base.add(message(2, 4, 1));  // a dupe of message 1
    base.write(dir());
    mv::loadPoint(mvPoint, point.root());
  }

  // Message-ID by article number, as OVER gives them.
  std::map<uint32_t, std::string> ids(mv::NewsBase& news, unsigned board) {
    std::map<uint32_t, std::string> found;
    const mv::NewsGroup* group = nullptr;
    for (const mv::NewsGroup& g : news.groups())
      if (g.board == board) group = &g;
    EXPECT_NE(group, nullptr);
    std::vector<uint32_t> numbers = news.numbers(*group, 1, 0xFFFFFFFF);
    std::vector<mv::Overview> over = news.overview(*group, 1, 0xFFFFFFFF);
    EXPECT_EQ(over.size(), numbers.size());
    for (const mv::Overview& o : over) found[o.number] = mv::overviewFieldValue(o.fields, 3);
    return found;
  }

  mvtest::BaseBuilder base;
  mv::Point mvPoint;
};

TEST_F(NewsReading, MessageIdsAndNumbersSurvivePackAndDupesAreTold) {
  mv::NewsBase news(mvPoint, "fido.");
  ASSERT_EQ(news.groups().size(), 4u);
  EXPECT_EQ(news.groups()[1].name, "fido.my.echo");
  std::map<uint32_t, std::string> before = ids(news, 2);
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[1], "<1@f12.n250.z2.fidonet>");
  EXPECT_EQ(before[4], "<1.d4@f12.n250.z2.fidonet>");
  EXPECT_TRUE(before[2].starts_with("<h.")) << before[2];
  EXPECT_TRUE(before[2].ends_with("@board-2.merivond>")) << before[2];
  // Each dupe is found under its own Message-ID.
  for (uint32_t n : {1u, 4u}) {
    auto found = news.articleById(before[n]);
    ASSERT_TRUE(found) << before[n];
    EXPECT_EQ(found->first.number, n);
    EXPECT_EQ(found->second.messageId, before[n]);
  }
  EXPECT_FALSE(news.articleById("<1.d9@f12.n250.z2.fidonet>"));
  // Both reply links name the same parent: it is referenced once.
  std::optional<mv::Article> answer = news.article(news.groups()[1], 3);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->references, before[1]);
  // Path and Xref name the server by the point's address.
  EXPECT_TRUE(answer->head.starts_with("Path: f7.n3250.fidonet!not-for-mail\r\n")) << answer->head;
  EXPECT_NE(answer->head.find("\r\nXref: f7.n3250.fidonet fido.my.echo:3\r\n"), std::string::npos);
  EXPECT_EQ(news.article(news.groups()[1], 2)->references, before[1]);

  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 0) h.messageAttributes |= kDeleted;
  });
  ASSERT_EQ(point.mvbase({"pack"}).exitCode, 0);
  std::map<uint32_t, std::string> after = ids(news, 2);
  before.erase(1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(news.takeNotices(), std::vector<std::string>{});
  std::optional<mv::ReplyTarget> replied = news.replyTarget(before[3]);
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->number, 2);  // its Hudson number after the pack
  EXPECT_EQ(replied->msgid, "2:250/12 3");
}

TEST_F(NewsReading, ATossShowsHigherNumbersAndALostMapIsLogged) {
  mv::NewsBase news(mvPoint, "");
  const mv::NewsGroup& echo = news.groups()[1];
  mv::GroupSummary first = news.summary(echo);
  EXPECT_EQ(first.count, 4u);
  EXPECT_EQ(first.low, 1u);
  EXPECT_EQ(first.high, 4u);
  mv::GroupSummary empty = news.summary(news.groups()[2]);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.low, empty.high + 1);

  base.add(message(2, 5));
  base.append(dir());
  EXPECT_EQ(news.summary(echo).high, 5u);

  // The map lost while the session runs, nothing else changed.
  std::filesystem::remove(dir() + "/merivond-news.map");
  mv::GroupSummary renewed = news.summary(echo);
  EXPECT_EQ(renewed.count, 5u);
  EXPECT_EQ(renewed.low, 6u);
  EXPECT_EQ(renewed.high, 10u);
  EXPECT_EQ(news.takeNotices(), std::vector<std::string>{"article numbers renumbered: the map did not match "
                                                         "the base (the map is missing)"});
  EXPECT_EQ(news.takeNotices(), std::vector<std::string>{});
}

TEST_F(NewsReading, ANewSessionTakesTheMapAsItIsOnlyWhileTheBaseKeepsItsStamps) {
  // A base and a netmail folder that have stood unchanged for an hour: the
  // sync keeps their stamps.
  mv::BaseFileNames names = mv::baseFileNames(dir());
  auto age = [&](std::filesystem::file_time_type when) {
    for (const std::string& file : {names.header, names.info, point.netmail()})
      std::filesystem::last_write_time(file, when);
  };
  const std::filesystem::file_time_type hourAgo =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  age(hourAgo);
  auto high = [&] {
    mv::NewsBase news(mvPoint, "");
    return news.summary(news.groups()[1]).high;
  };
  EXPECT_EQ(high(), 4u);
  // A message added: the stamps are others, the next session walks the base.
  base.add(message(2, 5));
  base.append(dir());
  EXPECT_EQ(high(), 5u);
  // A header changed in place while the stamps stay: taken as the map has it,
  // so that a session does not walk a base that did not change.
  age(hourAgo);
  EXPECT_EQ(high(), 5u);
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 4) h.messageAttributes |= kDeleted;
  });
  age(hourAgo);
  EXPECT_EQ(high(), 5u);
  // Once the stamps are others again, the session sees it.
  age(hourAgo + std::chrono::seconds(1));
  EXPECT_EQ(high(), 4u);
}

TEST_F(NewsReading, ACallThatFailsGivesTheLocksBack) {
  mv::NewsBase news(mvPoint, "");
  std::filesystem::create_directory(dir() + "/merivond-news.map");  // cannot be read
  EXPECT_THROW(news.summary(news.groups()[1]), mv::ToolExit);
  mv::FileLock runLock;
  ASSERT_TRUE(runLock.open(dir() + "/merivond.lck"));
  EXPECT_TRUE(runLock.tryLock(mv::FileLock::Kind::kExclusive));
  runLock.unlock();
  std::filesystem::remove(dir() + "/merivond-news.map");
  EXPECT_EQ(news.summary(news.groups()[1]).count, 4u);
}

TEST_F(NewsReading, SessionsBringTheMapUpToDateOneAtATime) {
  mv::NewsBase news(mvPoint, "");
  mv::FileLock other;  // another session's, while it saves the map
  ASSERT_TRUE(other.open(dir() + "/merivond-news.lck"));
  ASSERT_TRUE(other.tryLock(mv::FileLock::Kind::kExclusive));
  setenv("MERIVOND_LOCK_WAIT", "1", 1);
  try {
    news.summary(news.groups()[1]);
    ADD_FAILURE() << "the map was brought up to date beside another session";
  } catch (const mv::ToolExit& e) {
    EXPECT_EQ(e.message, "Another news session still holds " + dir() + "/merivond-news.lck, gave up waiting");
  }
  unsetenv("MERIVOND_LOCK_WAIT");
  EXPECT_FALSE(mvtest::fileExists(dir() + "/merivond-news.map"));
  other.unlock();
  EXPECT_EQ(news.summary(news.groups()[1]).count, 4u);
}

TEST_F(NewsReading, TheNetmailGroupShowsOnlyThePointsOwnNetmail) {
  writeNetmail(3, 250, 12, 3250, 7);  // to the point
  writeNetmail(5, 250, 12, 250, 99);  // passing through
  writeNetmail(9, 3250, 7, 250, 12);  // from the point
  mv::NewsBase news(mvPoint, "");
  const mv::NewsGroup& netmail = news.groups().back();
  ASSERT_EQ(netmail.name, "netmail");
  mv::GroupSummary shown = news.summary(netmail);
  EXPECT_EQ(shown.count, 2u);
  EXPECT_EQ(shown.high, 2u);
  std::optional<mv::Article> first = news.article(netmail, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->subject, "Netmail 3");
  EXPECT_TRUE(first->messageId.ends_with("@netmail.merivond>")) << first->messageId;
  auto found = news.articleById(first->messageId);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.group, &netmail);
  EXPECT_EQ(found->first.number, 1u);
  std::optional<mv::ReplyTarget> replied = news.replyTarget(first->messageId);
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->number, 3);
  EXPECT_EQ(replied->fromAddress, "250/12");

  // NEWNEWS: every shown article, or the matching groups' ones, first held since.
  EXPECT_EQ(news.newMessageIds([](const mv::NewsGroup&) { return true; }, 0).size(), 6u);
  std::vector<std::string> ids =
      news.newMessageIds([](const mv::NewsGroup& g) { return g.name == "netmail"; }, 0);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], first->messageId);
  EXPECT_EQ(news.newMessageIds([](const mv::NewsGroup&) { return true; }, int64_t{1} << 40).size(), 0u);
}

// The overview cache: OVER gives the same bytes from it as rendered afresh,
// and never a line that no longer fits the message or a damaged cache.
class NewsOverview : public NewsNumbers {
 public:
  void SetUp() override {
    NewsNumbers::SetUp();
    base.add({.board = 2, .attributes = 0, .text = msgidText(1, "plain marker text\r"), .subject = "Plain"});
    base.add({.board = 2,
              .attributes = 0,
              .text = "\x01MSGID: 2:250/12 2\r\x01"
                      "CHRS: CP437 2\rGr\x81\xe1"
                      "e aus M\x81nchen\r",
              .whoFrom = "J\x94rg Gr\x81n",
              .subject = "M\x84rz \x84rger"});
    base.add({.board = 2,
              .attributes = 0,
              .text = msgidText(3, std::string(30, 'w') + " " + std::string(60, 'x') + " flowed past 79\r"),
              .subject = "Long\tline"});
    base.add({.board = 2,
              .attributes = 0,
              .text = "\x01REPLY: 2:250/12 1\r" + msgidText(4, "> plain\ranswer\r"),
              .subject = "Re: Plain",
              .previousReply = 1});
    base.add({.board = 2, .attributes = 0, .text = "No MSGID\r", .subject = "Bare"});
    base.add({.board = 2, .attributes = 0, .text = msgidText(1, "again\r"), .subject = "Dupe"});
    base.write(dir());
    mv::loadPoint(mvPoint, point.root());
  }

  std::string cache() const { return dir() + "/" + mv::kOverviewCacheName; }

  // OVER of the whole group as a session sends it, the lines rendered saved
  // into the cache afterwards.
  std::string over(const std::string& prefix = "") {
    mv::NewsBase news(mvPoint, prefix);
    const mv::NewsGroup* echo = mv::findGroup(news.groups(), prefix + "my.echo");
    EXPECT_NE(echo, nullptr);
    std::string out;
    for (const mv::Overview& o : news.overview(*echo, 1, 0xFFFFFFFF))
      out += std::to_string(o.number) + o.fields + "\r\n";
    news.saveOverviews();
    EXPECT_EQ(news.takeNotices(), std::vector<std::string>{});
    return out;
  }

  // The same lines made from each article rendered as ARTICLE sends it.
  std::string rendered(const std::string& prefix = "") {
    mv::NewsBase news(mvPoint, prefix);
    const mv::NewsGroup* echo = mv::findGroup(news.groups(), prefix + "my.echo");
    std::string out;
    for (uint32_t n : news.numbers(*echo, 1, 0xFFFFFFFF)) {
      std::optional<mv::Article> a = news.article(*echo, n);
      EXPECT_NE(a->head.find("\r\nXref: " + a->xref + "\r\n"), std::string::npos) << a->head;
      out += std::to_string(n) + mv::overviewFields(*a) + "\r\n";
    }
    return out;
  }

  // Replaces `from` by `to` (as long) in MSGTXT.BBS, in place.
  void changeText(const std::string& from, const std::string& to) const {
    std::string path = mv::baseFileNames(dir()).text, bytes = readFile(path);
    size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(from.size(), to.size());
    writeFile(path, bytes.replace(at, from.size(), to));
  }

  mvtest::BaseBuilder base;
  mv::Point mvPoint;
};

TEST_F(NewsOverview, LinesFromTheCacheAreTheLinesRenderedAfresh) {
  std::string expected = rendered();
  EXPECT_NE(expected.find("\t=?UTF-8?B?"), std::string::npos) << "a subject encoded:\n" << expected;
  EXPECT_NE(expected.find("\tLong line\t"), std::string::npos) << "a tab of a field as a blank";
  EXPECT_NE(expected.find("\t<1.d6@f12.n250.z2.fidonet>\t"), std::string::npos) << expected;
  EXPECT_NE(expected.find("\tXref: f7.n3250.fidonet my.echo:6\r\n"), std::string::npos) << expected;
  ASSERT_FALSE(std::filesystem::exists(cache()));
  EXPECT_EQ(over(), expected) << "cold";
  std::optional<mv::FileStamp> written = mv::fileStamp(cache());
  ASSERT_TRUE(written);
  EXPECT_EQ(over(), expected) << "warm";
  EXPECT_EQ(mv::fileStamp(cache()), written) << "nothing rendered, nothing written";
  // Another prefix names other groups: every line rendered for them.
  EXPECT_EQ(over("fido."), rendered("fido."));
  EXPECT_NE(mv::fileStamp(cache()), written);
}

TEST_F(NewsOverview, AMessageChangedInPlaceIsRenderedAfresh) {
  std::string before = over();
  changeText("marker", "m\x84rker");  // one more byte in UTF-8
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 4) h.previousReply = 1;  // a reply link set afterwards
  });
  std::string after = over();
  EXPECT_EQ(after, rendered());
  EXPECT_NE(after, before);
  std::vector<std::string> lines;
  for (size_t at = 0; at < after.size(); at = after.find('\n', at) + 1)
    lines.push_back(after.substr(at, after.find('\n', at) - at));
  ASSERT_EQ(lines.size(), 6u);
  std::vector<std::string> old;
  for (size_t at = 0; at < before.size(); at = before.find('\n', at) + 1)
    old.push_back(before.substr(at, before.find('\n', at) - at));
  auto bytes = [](const std::string& line) {
    return std::atol(std::string(mv::overviewFieldValue(line, 5)).c_str());
  };
  EXPECT_EQ(bytes(lines[0].substr(1)), bytes(old[0].substr(1)) + 1);
  EXPECT_EQ(mv::overviewFieldValue(lines[4].substr(1), 4), "<1@f12.n250.z2.fidonet>");
  EXPECT_EQ(mv::overviewFieldValue(old[4].substr(1), 4), "");
}

TEST_F(NewsOverview, ADamagedCacheIsIgnoredAndWrittenAnew) {
  std::string expected = over();
  std::string good = readFile(cache());
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  } damages[] = {
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"cut after the header", [](std::string& b) { b.resize(36); }},
      {"a byte of the header", [](std::string& b) { b[13] ^= 0x01; }},
      {"a byte of the index", [](std::string& b) { b[36 + 40 + 8] ^= 0x10; }},
      {"a byte of the data", [](std::string& b) { b[b.size() - 3] ^= 0x01; }},
      {"empty", [](std::string& b) { b.clear(); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    d.apply(bytes);
    writeFile(cache(), bytes);
    EXPECT_EQ(over(), expected);
    EXPECT_NE(readFile(cache()), bytes) << "written anew";
    EXPECT_EQ(over(), expected);
    EXPECT_EQ(readFile(cache()), good) << "whole again";
  }
}

TEST_F(NewsOverview, NumbersAndCacheSurviveAPack) {
  std::string before = over();
  changeHeaders([](uint32_t k, mv::MessageHeader& h) {
    if (k == 2) h.messageAttributes |= kDeleted;
  });
  ASSERT_EQ(point.mvbase({"pack"}).exitCode, 0);
  std::optional<mv::FileStamp> written = mv::fileStamp(cache());
  std::string after = over();
  EXPECT_EQ(mv::fileStamp(cache()), written) << "every line still fits";
  size_t third = before.find("\r\n3\t") + 2;
  EXPECT_EQ(after, before.substr(0, third) + before.substr(before.find("\r\n4\t") + 2)) << before;
  EXPECT_EQ(after, rendered());
}

}  // namespace
