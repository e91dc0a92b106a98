// Newsreaders from Debian against the real `mvbase serve` of a point whose
// mail the real merivond tossed: suck pulls every group and rpost posts; tin,
// driven under tmux, reads a group, follows up to a message and sees the
// thread, and its follow-up leaves with merivond S and reaches the boss
// (crashmail) with a REPLY naming the original's MSGID. A toss during an open
// session shows its articles above the old ones, and sessions that list
// overviews without a pause do not hold a toss up.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/boss_node.h"
#include "tests/support/nntp_client.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"
#include "tests/support/server_process.h"

namespace {

namespace fs = std::filesystem;
using mvtest::CommandResult;
using mvtest::NntpClient;
using mvtest::readFile;
using mvtest::writeFile;

constexpr char kUser[] = "joe";
constexpr char kPassword[] = "news-secret";
constexpr char kOriginalMsgid[] = "2:250/12 1a2b3c01";
constexpr char kOriginalId[] = "<1a2b3c01@f12.n250.z2.fidonet>";

bool installed(const std::string& program) { return fs::exists("/usr/bin/" + program); }

// An echomail message of MY.ECHO from the boss's side.
mvtest::TestMessage echo(const std::string& subject, const std::string& msgid, const std::string& reply,
                         const std::string& body) {
  std::string text = "\x01MSGID: " + msgid + "\r";
  if (!reply.empty()) text += "\x01REPLY: " + reply + "\r";
  text += body + "\r--- Boss 1.0\r * Origin: The boss (2:250/12)\rSEEN-BY: 250/12\r\x01PATH: 250/12\r";
  mvtest::TestMessage m = mvtest::echomail("MY.ECHO", text);
  m.subject = subject;
  m.fromUserName = "Boss Sysop";
  return m;
}

// The point 2:250/12.7 under its boss with MY.ECHO (and BAD.MAIL), the first
// mail tossed by merivond, a news account, and `mvbase serve` on a free port.
class NewsClients : public ::testing::Test {
 protected:
  void SetUp() override {
    mvtest::makeFourDPoint(point.record.Aka[0]);
    point.record.Aka[0].PacketPassword = "SECRET";
    point.writeRecord();
    point.createMessageBase();
    writeFile(point.path("merivond.conf"), "name = Joe Point\n");
    fs::permissions(point.path("merivond.conf"), fs::perms(0600));
    toss({echo("Hello all", kOriginalMsgid, "", "The first message of the thread."),
          echo("Re: Hello all", "2:250/12 1a2b3c02", kOriginalMsgid, "An answer to it."),
          echo("Another topic", "2:250/12 1a2b3c03", "", "Something else.")});
    std::string password = std::string(kPassword) + "\n";
    CommandResult user = point.mvbase({"user", "add", kUser}, {}, &password);
    ASSERT_EQ(user.exitCode, 0) << user.output;
    port = mvtest::freeLoopbackPort();
    server.emplace(
        point.root(),
        std::vector<std::string>{MV_MVBASE, "serve", "--listen", "127.0.0.1:" + std::to_string(port)}, port,
        point.path("serve.log"));
    ASSERT_TRUE(server->listening()) << server->output();
  }

  // Tosses a packet of the messages with merivond T; `environment` added.
  CommandResult toss(const std::vector<mvtest::TestMessage>& messages,
                     const std::vector<std::string>& environment = {}) {
    mvtest::PacketBuilder packet({2, 250, 12, 7}, "SECRET");
    for (const mvtest::TestMessage& m : messages) packet.message(m);
    writeFile(point.inbound() + "/" + std::to_string(++packets) + ".pkt", packet.terminator().bytes());
    CommandResult run = point.merivond({"T"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run;
  }

  // The article numbers and subjects of OVER of the whole group, one "N subject" a line.
  static std::string overview(NntpClient& client, const std::string& group) {
    EXPECT_TRUE(client.command("GROUP " + group).starts_with("211 "));
    EXPECT_TRUE(client.command("OVER 1-").starts_with("224"));
    std::string lines;
    std::string block = client.block();
    for (size_t at = 0, end; (end = block.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::string line = block.substr(at, end - at);
      size_t tab = line.find('\t'), next = line.find('\t', tab + 1);
      lines += line.substr(0, tab) + " " + line.substr(tab + 1, next - tab - 1) + "\n";
    }
    return lines;
  }

  mvtest::PointDir point;
  int packets = 0;
  int port = 0;
  std::optional<mvtest::ServerProcess> server;
};

// The files of a directory, by name, with their bytes.
std::vector<std::string> filesOf(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(readFile(e.path()));
  return files;
}

TEST_F(NewsClients, SuckPullsEveryGroupAndRpostPosts) {
  if (!installed("suck") || !installed("rpost"))
    GTEST_SKIP() << "suck is not installed (scripts/install-deps)";
  mvtest::TempDir pull;
  for (const char* sub : {"data", "articles", "work"}) mvtest::makeDirectory(pull.file(sub));
  std::string newsrc;
  {
    NntpClient client(port);
    ASSERT_TRUE(client.command("LIST ACTIVE").starts_with("215"));
    std::string active = client.block();
    for (size_t at = 0, end; (end = active.find("\r\n", at)) != std::string::npos; at = end + 2)
      newsrc += active.substr(at, active.find(' ', at) - at) + " 0\n";
  }
  EXPECT_EQ(newsrc, "bad.mail 0\nmy.echo 0\nnetmail 0\n");
  writeFile(pull.file("data/sucknewsrc"), newsrc);
  std::string server = "localhost:" + std::to_string(port);
  CommandResult sucked =
      mvtest::runCommand(pull.path(), {"/usr/bin/suck", server, "-dd", "data", "-dm", "articles", "-dt",
                                       "work", "-m", "-c", "-U", kUser, "-P", kPassword});
  ASSERT_EQ(sucked.exitCode, 0) << sucked.output;
  std::vector<std::string> articles = filesOf(pull.file("articles"));
  ASSERT_EQ(articles.size(), 3u) << sucked.output;
  int replies = 0;
  for (const std::string& a : articles) {
    EXPECT_NE(a.find("Newsgroups: my.echo\n"), std::string::npos) << a;
    if (a.find("Subject: Re: Hello all\n") == std::string::npos) continue;
    ++replies;
    EXPECT_NE(a.find("References: " + std::string(kOriginalId) + "\n"), std::string::npos) << a;
    EXPECT_NE(a.find("\nAn answer to it.\n"), std::string::npos) << a;
  }
  EXPECT_EQ(replies, 1);
  // suck keeps the numbers it got to: the next pull starts above them.
  EXPECT_EQ(readFile(pull.file("data/sucknewsrc")), "bad.mail 0\nmy.echo 3\nnetmail 0\n");

  std::string article =
      "From: Joe Point <joe@p7.f12.n250.z2.fidonet>\nNewsgroups: my.echo\nSubject: Posted by rpost\n"
      "User-Agent: rpost-test\n\nHello from rpost.\n";
  CommandResult posted =
      mvtest::runCommand(pull.path(), {"/usr/bin/rpost", server, "-U", kUser, "-P", kPassword}, {}, &article);
  ASSERT_EQ(posted.exitCode, 0) << posted.output;
  NntpClient client(port);
  EXPECT_EQ(overview(client, "my.echo"),
            "1 Hello all\n2 Re: Hello all\n3 Another topic\n4 Posted by rpost\n");
  ASSERT_TRUE(client.command("BODY 4").starts_with("222 4 "));
  EXPECT_TRUE(client.block().starts_with("Hello from rpost.\r\n"));
}

// A terminal of tmux with tin in it, in a home directory of its own.
class TinTerminal {
 public:
  TinTerminal(int port, const std::string& group) {
    mvtest::makeDirectory(home_.file(".tin"));
    writeFile(home_.file(".newsrc"), group + ":\n");
    // The editor adds a line and moves the file's time on: tin takes an
    // article whose time did not change for one left as it was.
    writeFile(home_.file("editor"),
              "#!/bin/sh\nprintf 'A follow-up written in tin.\\n' >> \"$1\"\n"
              "touch -d \"@$(( $(date +%s) + 5 ))\" \"$1\"\n");
    fs::permissions(home_.file("editor"), fs::perms(0700));
    writeFile(home_.file(".tin/tinrc"), "editor_format=" + home_.file("editor") +
                                            " %F\nmail_address=Joe Point <joe@p7.f12.n250.z2.fidonet>\n");
    writeFile(home_.file(".newsauth"), "localhost " + std::string(kPassword) + " " + kUser + "\n");
    fs::permissions(home_.file(".newsauth"), fs::perms(0600));
    tmux({"new-session", "-d", "-s", "tin", "-x", "100", "-y", "30", "env", "HOME=" + home_.path(),
          "TERM=xterm", "/usr/bin/tin", "-r", "-g", "localhost", "-p", std::to_string(port), "-q", "-d"});
  }
  // tin left without its terminal may spin on it instead of ending: the
  // pane's process group (tin and whatever it started) is killed first.
  ~TinTerminal() {
    std::string pane = tmux({"display-message", "-p", "-t", "tin", "#{pane_pid}"}).output;
    int pid = std::atoi(pane.c_str());
    if (pid > 1) kill(-pid, SIGKILL);
    tmux({"kill-server"});
  }

  void keys(const std::string& keys) { tmux({"send-keys", "-t", "tin", keys}); }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "tin"}).output; }
  // Waits up to ten seconds for the text on the screen; false when it did not come.
  bool shows(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  CommandResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/tmux", "-S", home_.file("tmux.socket")});
    return mvtest::runCommand(home_.path(), arguments);
  }

  mvtest::TempDir home_;
};

TEST_F(NewsClients, TinFollowUpReachesTheBossWithItsReply) {
  if (!installed("tin") || !installed("tmux"))
    GTEST_SKIP() << "tin or tmux is not installed (scripts/install-deps)";
  ASSERT_TRUE(fs::exists(mvtest::kCrashmail)) << "scripts/install-deps installs crashmail";
  {
    TinTerminal tin(port, "my.echo");
    ASSERT_TRUE(tin.shows("my.echo")) << tin.screen();
    tin.keys("Enter");  // the group
    ASSERT_TRUE(tin.shows("Hello all")) << tin.screen();
    tin.keys("Enter");  // its first thread's first article
    ASSERT_TRUE(tin.shows("The first message of the thread.")) << tin.screen();
    tin.keys("f");  // follow up, quoting; the editor adds its line
    ASSERT_TRUE(tin.shows("p=post")) << tin.screen();
    tin.keys("p");
    ASSERT_TRUE(tin.shows("The first message of the thread.")) << tin.screen();
    // Back in the group, entered anew: the thread holds the follow-up.
    tin.keys("q");
    tin.keys("q");
    ASSERT_TRUE(tin.shows("Group Selection")) << tin.screen();
    tin.keys("Enter");
    ASSERT_TRUE(tin.shows("Hello all")) << tin.screen();
    tin.keys("Enter");
    ASSERT_TRUE(tin.shows("2 Responses")) << tin.screen();
  }
  NntpClient client(port);
  EXPECT_EQ(overview(client, "my.echo"), "1 Hello all\n2 Re: Hello all\n3 Another topic\n4 Re: Hello all\n");
  ASSERT_TRUE(client.command("HEAD 4").starts_with("221 4 "));
  EXPECT_NE(client.block().find("References: " + std::string(kOriginalId) + "\r\n"), std::string::npos);

  CommandResult scan = point.merivond({"S"});
  ASSERT_EQ(scan.exitCode, 0) << scan.output;
  std::vector<std::string> bundles;
  for (const auto& e : fs::directory_iterator(point.outbound())) bundles.push_back(e.path());
  ASSERT_EQ(bundles.size(), 1u);
  mvtest::Boss boss("SECRET");
  CommandResult tossed = boss.toss(bundles[0]);
  ASSERT_EQ(tossed.exitCode, 0) << tossed.output;
  EXPECT_EQ(boss.logLines('!'), std::vector<std::string>{}) << tossed.output;
  std::vector<std::string> stored = boss.messages("echo");
  ASSERT_EQ(stored.size(), 1u);
  mvtest::StoredAtBoss followUp(stored[0]);
  EXPECT_EQ(followUp.subject, "Re: Hello all");
  std::vector<std::string> replies;
  bool written = false;
  for (const std::string& line : followUp.lines) {
    if (line.starts_with("\x01REPLY: ")) replies.push_back(line.substr(8));
    written = written || line == "A follow-up written in tin.";
  }
  EXPECT_EQ(replies, std::vector<std::string>{kOriginalMsgid});
  EXPECT_TRUE(written);
}

TEST_F(NewsClients, TossDuringASessionShowsNewArticlesAboveTheOld) {
  NntpClient client(port);
  EXPECT_EQ(client.command("GROUP my.echo"), "211 3 1 3 my.echo");
  std::string before = overview(client, "my.echo");
  toss({echo("Later news", "2:250/12 1a2b3c04", "", "Tossed while the session was open."),
        echo("Re: Later news", "2:250/12 1a2b3c05", "2:250/12 1a2b3c04", "And its answer.")});
  EXPECT_EQ(client.command("GROUP my.echo"), "211 5 1 5 my.echo");
  EXPECT_EQ(overview(client, "my.echo"), before + "4 Later news\n5 Re: Later news\n");
  ASSERT_TRUE(client.command("ARTICLE 5").starts_with("220 5 <1a2b3c05@f12.n250.z2.fidonet>"));
  EXPECT_NE(client.block().find("References: <1a2b3c04@f12.n250.z2.fidonet>\r\n"), std::string::npos);
}

TEST_F(NewsClients, SessionsListingOverviewsDoNotHoldUpAToss) {
  std::vector<mvtest::TestMessage> more;
  for (int i = 0; i < 300; ++i)
    more.push_back(echo("Filler " + std::to_string(i), "2:250/12 2b" + std::to_string(100000 + i), "",
                        std::string(600, 'x')));
  toss(more);
  std::atomic<bool> stop = false;
  std::atomic<long> listings = 0, failures = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      try {
        NntpClient client(port);
        while (!stop) {
          bool listed = client.command("GROUP my.echo").starts_with("211 ") &&
                        client.command("OVER 1-").starts_with("224") && !client.block().empty();
          ++(listed ? listings : failures);
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  auto start = std::chrono::steady_clock::now();
  while (listings < 8 && failures == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long before = listings;
  start = std::chrono::steady_clock::now();
  CommandResult run =
      before >= 8 ? toss({echo("During the listings", "2:250/12 1a2b3c06", "", "Tossed while they list.")},
                         {"MERIVOND_LOCK_WAIT=20"})
                  : CommandResult{};
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  for (std::thread& t : readers) t.join();
  ASSERT_GE(before, 8) << "the readers did not list overviews";
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_LT(seconds, 5.0) << "the toss waited for the readers";
  NntpClient client(port);
  EXPECT_EQ(client.command("GROUP my.echo"), "211 304 1 304 my.echo");
}

}  // namespace
