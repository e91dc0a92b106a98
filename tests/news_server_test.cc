// The news server: wildmats and protocol dates on their own, then the real
// mvbase serve in a temporary point, talked to over a socket.
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mvbase/news/news_time.h"
#include "mvbase/news/wildmat.h"
#include "platform/process.h"
#include "platform/tcp_socket.h"
#include "tests/support/base_builder.h"
#include "tests/support/point.h"
#include "tests/support/tls_tools.h"

namespace {

using Clock = std::chrono::steady_clock;
using mvtest::readFile;

// The patterns are read from left to right and the last one that matches decides: "*,!netmail"
// leaves netmail out, while in "!netmail,*" the star takes it back in. Letter case does not count,
// and a pattern has to cover the whole name, so "my.echo" does not match "my.echo.more". For
// "a*b*c" a star must be able to give back what it took until the c fits at the end.
TEST(NewsWildmat, MatchesAsTheLastMatchingPatternSays) {
  struct Case {
    const char* wildmat;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "my.echo", true},          {"my.*", "my.echo", true},        {"my.*", "netmail", false},
      {"my.?cho", "my.echo", true},    {"my.?cho", "my.eecho", false},   {"*.echo", "my.echo", true},
      {"*e*o", "my.echo", true},       {"*,!netmail", "netmail", false}, {"*,!netmail", "my.echo", true},
      {"!netmail,*", "netmail", true}, {"MY.ECHO", "my.echo", true},     {"my.echo", "my.echo.more", false},
      {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYbZ", false},       {"a*", "a*b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv::matchesWildmat(c.wildmat, c.name), c.matches) << c.wildmat << " " << c.name;
  // An empty pattern is invalid, whether it is the whole wildmat, stands between two commas or is
  // what a lone "!" leaves. Brackets and backslashes are refused, not taken as literal characters.
  for (const char* bad : {"", "a,,b", "a[bc]", "a\\b", "!"}) EXPECT_FALSE(mv::validWildmat(bad)) << bad;
  EXPECT_TRUE(mv::validWildmat("*,!my.*,other.?"));
}

TEST(NewsDates, ProtocolDatesAgainstSecondsSince1970) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(mv::newsDateSeconds(Args{"19700101", "000000", "GMT"}, 0), 0);
  // The last argument says where the date starts: index 2 skips the command word and the wildmat,
  // so one function serves NEWNEWS and NEWGROUPS.
  EXPECT_EQ(mv::newsDateSeconds(Args{"NEWNEWS", "*", "20261221", "134500", "GMT"}, 2), 1797860700);
  EXPECT_EQ(mv::newsDateSeconds(Args{"261221", "134500", "GMT"}, 0), 1797860700) << "two-digit year";
  // Second 60 is taken and counts as the first second of the next day: 951868800 is midnight of 1
  // March 2000. The date also needs the leap year rule for 2000.
  EXPECT_EQ(mv::newsDateSeconds(Args{"20000229", "235960", "GMT"}, 0), 951868800) << "leap second";
  // In turn: seven digits, month 13, a time without seconds, a zone other than GMT, no time at
  // all, and dashes in the date.
  for (const Args& bad : {Args{"2026122", "134500"}, Args{"20261321", "134500"}, Args{"20261221", "1345"},
                          Args{"20261221", "134500", "UTC"}, Args{"20261221"}, Args{"2026-12-21", "134500"}})
    EXPECT_FALSE(mv::newsDateSeconds(bad, 0)) << bad[0];
  EXPECT_EQ(mv::newsDateText(1797860700), "20261221134500");
  EXPECT_EQ(mv::newsDateText(0), "19700101000000");
}

}  // namespace

namespace {

// The longest wait for one read unless a caller asks for another. It turns a missing answer into a
// failed comparison instead of a test that hangs.
constexpr int kReplyWaitMs = 10000;

// A newsreader's side of a session: lines sent, lines read with a time limit,
// through TLS after startTls.
class Client {
 public:
  // A failed connect does not end the test here; connected() tells. The systemd test counts on
  // that and tries until something listens.
  explicit Client(uint16_t port) : socket_(mv::connectTcp("127.0.0.1", port)) {}
  // The session goes before the credentials, because it refers to them. The socket is a member and
  // closes after this body, so it outlives the session that uses it.
  ~Client() {
    if (tls_ != nullptr) gnutls_deinit(tls_);
    if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
  }
  // A copy would free the same GnuTLS handles a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return socket_.open(); }
  // The result is not looked at. A send that failed shows in the next line(), which then gives
  // "<closed>" or "<silent>".
  void send(const std::string& bytes) {
    if (tls_ != nullptr) gnutls_record_send(tls_, bytes.data(), bytes.size());
    else mv::writeSocket(socket_.fd(), bytes);
  }
  // The next line without CR LF; "<closed>" when the server closed the
  // connection, "<silent>" when nothing came in time.
  std::string line(int waitMs = kReplyWaitMs) {
    // A read may bring several lines or part of one, so the buffer is searched before anything is
    // read and the rest stays for the next call. With "215 list\r\nmy.echo 3 1 y\r\n" received,
    // two calls give two lines from one read. The time limit holds for each read, not for the
    // whole line.
    for (;;) {
      size_t end = input_.find("\r\n");
      if (end != std::string::npos) {
        std::string got = input_.substr(0, end);
        input_.erase(0, end + 2);
        return got;
      }
      char buffer[65536];
      long got = 0;
      if (tls_ != nullptr) {
        // Under TLS the wait is left to GnuTLS: a line may already lie decrypted in its buffer
        // while the socket has nothing to read, and waiting on the socket would then miss it.
        gnutls_record_set_timeout(tls_, static_cast<unsigned>(waitMs));
        got = gnutls_record_recv(tls_, buffer, sizeof buffer);
        if (got == GNUTLS_E_TIMEDOUT) return "<silent>";
      } else {
        if (mv::waitReadable({socket_.fd()}, -1, waitMs) != mv::Readiness::kReadable) return "<silent>";
        got = mv::readSocket(socket_.fd(), buffer, sizeof buffer);
      }
      // Zero is an orderly end. An error other than the timeout is also reported as closed. An
      // unfinished line stays in the buffer and is not returned.
      if (got <= 0) return "<closed>";
      input_.append(buffer, static_cast<size_t>(got));
    }
  }
  // Gives the status line alone. When the answer has more lines, block() must be called before the
  // next command, or that command would take the first of them for its own answer.
  std::string command(const std::string& text) {
    send(text + "\r\n");
    return line();
  }
  // The lines of a multi-line block up to its ".", still dot-stuffed.
  std::vector<std::string> block() {
    // Dot-stuffing sends a text line "." as "..", so a bare "." can only be the end. A closed or
    // silent connection ends the loop too, and the caller gets what had come. Call it only after a
    // code that announces a block; otherwise it waits for the full time limit.
    std::vector<std::string> lines;
    for (std::string l = line(); l != "." && l != "<closed>" && l != "<silent>"; l = line())
      lines.push_back(l);
    return lines;
  }
  // The client's side of the TLS handshake, any certificate taken; false when
  // it fails.
  bool startTls() {
    // The 382 answer must have been read before this, because from here on the bytes belong to
    // TLS. tls_ is set before the handshake and stays set when it fails, so after false the client
    // is of no further use.
    gnutls_certificate_allocate_credentials(&credentials_);
    gnutls_init(&tls_, GNUTLS_CLIENT);
    gnutls_set_default_priority(tls_);
    gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, credentials_);
    gnutls_transport_set_int(tls_, socket_.fd());
    gnutls_handshake_set_timeout(tls_, kReplyWaitMs);
    int result = 0;
    // Some results below zero are not fatal, such as an interrupted call or a warning alert, and
    // the handshake then goes on where it stopped. The timeout set above ends the loop when the
    // server stays silent.
    do result = gnutls_handshake(tls_);
    while (result < 0 && gnutls_error_is_fatal(result) == 0);
    return result == 0;
  }
  void close() { socket_.close(); }

 private:
  mv::Socket socket_;
  std::string input_;
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_session_t tls_ = nullptr;
};

// "<closed>" and "<silent>" give "<cl" and "<si", which equal no code, so a lost connection fails
// the comparison without a check of its own.
std::string code(const std::string& line) { return line.substr(0, 3); }

// The real mvbase serve in the background, on a port the kernel picked.
class Server {
 public:
  Server(const mvtest::PointDir& point, const std::vector<std::string>& options) {
    // Port 0 makes the kernel pick a free one, so tests can run side by side. The options of the
    // test follow and reach the program as given.
    std::vector<std::string> argv = {MV_MVBASE, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = mv::startProgram({argv, {}, point.root(), "/dev/null", log_.file("log")});
    std::smatch listening;
    // The log is the only place where the chosen port can be learned. If the line does not come
    // within 20 seconds, port_ stays 0, and CommandsAnswerWithTheirCodes asserts on that with the
    // log as its message.
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until && port_ == 0;) {
      std::string text = log();
      if (std::regex_search(text, listening, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)")))
        port_ = static_cast<uint16_t>(std::stoi(listening[1]));
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Server() {
    // The check matters: terminate() sets pid_ to -1, and kill with -1 would signal all processes
    // that the user may signal. SIGKILL is for tests that leave the server running, and the wait
    // after it keeps no zombie behind.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      mv::waitProgram(pid_);
    }
  }
  uint16_t port() const { return port_; }
  // Waits up to 20 seconds for `text` in the log.
  bool waitForLog(const std::string& text) const {
    // The server writes its log from another process, sometimes after the client has seen the
    // effect, so a test polls for a line instead of looking once.
    for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The file may not exist yet just after the start, which counts as an empty log.
  std::string log() const { return mvtest::fileExists(log_.file("log")) ? readFile(log_.file("log")) : ""; }
  // The greeting is read here, so the next line() of the client is the answer to its first
  // command. It is kept in the server object and overwritten by each connect; look at it before
  // connecting again.
  std::unique_ptr<Client> connect() const {
    auto client = std::make_unique<Client>(port_);
    greeting = client->line();
    return client;
  }
  // SIGTERM, then its exit code.
  int terminate() {
    kill(pid_, SIGTERM);
    mv::ChildOutcome outcome = mv::waitProgram(pid_);
    // The process is gone and waited for, so the destructor has nothing left to end.
    pid_ = -1;
    return outcome.exitCode;
  }
  mutable std::string greeting;

 private:
  // Members are destroyed after the destructor body, so the directory of the log goes only when
  // the server that writes into it is dead.
  mvtest::TempDir log_;
  int pid_ = -1;
  uint16_t port_ = 0;
};

// The blank is on purpose: AUTHINFO PASS has to take the rest of the line and not just the next
// word.
const char kPassword[] = "secret word";

class NewsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Article 1 of my.echo. Its line with a leading dot shows dot-stuffing, and article 2 names
    // its MSGID in REPLY, which becomes References. Article 3 has no MSGID and still needs a
    // Message-ID. The message in board 1 is what bad.mail shows.
    base.add({.text = "\x01MSGID: 2:250/12.7 1a2b3c4d\rFirst\r.dotted line\r * Origin: here (2:250/12.7)\r",
              .subject = "One"});
    base.add({.text = "\x01MSGID: 2:250/12.7 1a2b3c4e\r\x01REPLY: 2:250/12.7 1a2b3c4d\rSecond\r",
              .subject = "Re: One"});
    base.add({.text = "Third\r", .subject = "Three"});
    base.add({.board = 1, .text = "Bad\r", .subject = "Bad one"});
    base.write(point.msgbase());
    std::string password = std::string(kPassword) + "\n";
    // The user is added before a server starts. The password goes in over standard input, with the
    // line end that closes it.
    mvtest::CommandResult added = point.mvbase({"user", "add", "joe"}, {}, &password);
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }
  // The server answers a new session, and the base is sound.
  void expectUpAndSound(const Server& server) {
    // A fresh session shows that the server still takes clients, whatever happened to the earlier
    // ones. mvbase check then reads the base from a process of its own.
    std::unique_ptr<Client> client = server.connect();
    EXPECT_EQ(code(server.greeting), "200") << server.greeting << server.log();
    EXPECT_EQ(client->command("QUIT"), "205 closing connection");
    mvtest::CommandResult check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
  }
  // A failed ASSERT leaves only this function. The test goes on, and what needs the login fails
  // there too.
  void logIn(Client& client) {
    ASSERT_EQ(client.command("AUTHINFO USER joe"), "381 password required");
    ASSERT_EQ(client.command(std::string("AUTHINFO PASS ") + kPassword), "281 authentication accepted");
  }
  mvtest::PointDir point;
  mvtest::BaseBuilder base;
};

// Without the closing "." line, so that a test can finish the post, add to it, cut it in two or
// leave it hanging. The last line is dot-stuffed as a client sends it; the article itself has one
// dot there.
const char kPost[] =
    "From: Joe Point <joe@example.org>\r\n"
    "Newsgroups: my.echo\r\n"
    "Subject: Posted\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Hello from a newsreader\r\n"
    "..a line that began with a dot\r\n";

TEST_F(NewsServer, CommandsAnswerWithTheirCodes) {
  Server server(point, {});
  ASSERT_NE(server.port(), 0) << server.log();
  std::unique_ptr<Client> client = server.connect();
  EXPECT_EQ(code(server.greeting), "200") << server.greeting;
  // In order: the answers before a group is chosen, then in my.echo.
  struct Case {
    // The rows share one session, so their order counts. Up to "STARTTLS" no group is chosen, and
    // commands that need one give 412. "group MY.ECHO" then selects the group in spite of its
    // letter case and makes article 1 the current one, so STAT answers 223 and LAST 422. The final
    // AUTHINFO USER leaves a login half done, which must not disturb the blocks below.
    const char* command;
    const char* code;
  } cases[] = {
      {"ARTICLE 1", "412"},
      {"NEXT", "412"},
      {"LAST", "412"},
      {"OVER", "412"},
      {"HEAD", "412"},
      {"STAT <nosuch@example.org>", "430"},
      {"GROUP no.such", "411"},
      {"GROUP", "501"},
      {"FROBNICATE", "500"},
      {"", "500"},
      {"LIST NOSUCH", "501"},
      {"LIST ACTIVE a[b]", "501"},
      {"POST", "480"},
      {"GROUP netmail", "480"},
      {"AUTHINFO PASS x", "482"},
      {"AUTHINFO SASL PLAIN", "501"},
      {"DATE", "111"},
      {"MODE READER", "200"},
      {"NEWGROUPS 991321 000000", "501"},
      {"NEWNEWS * 20261221", "501"},
      {"STARTTLS", "502"},
      {"group MY.ECHO", "211"},
      {"ARTICLE 99", "423"},
      {"ARTICLE x", "501"},
      {"STAT", "223"},
      {"LAST", "422"},
      {"OVER 50-60", "423"},
      {"LISTGROUP no.such", "411"},
      {"HDR", "501"},
      {"AUTHINFO USER joe", "381"},
  };
  for (const Case& c : cases) EXPECT_EQ(code(client->command(c.command)), c.code) << c.command;

  struct Block {
    const char* command;
    const char* code;
    // A single empty string stands for a block that must have no lines, as after NEWGROUPS. In
    // LIST the last number comes before the first: "netmail 0 1 y" is an empty group, its last
    // number one below its first.
    std::vector<std::string> lines;  // empty: not looked at
  } blocks[] = {
      {"LIST", "215", {"bad.mail 1 1 y", "my.echo 3 1 y", "netmail 0 1 y"}},
      {"LIST ACTIVE my.*", "215", {"my.echo 3 1 y"}},
      {"LIST ACTIVE *,!my.*,!netmail", "215", {"bad.mail 1 1 y"}},
      {"LIST NEWSGROUPS my.echo", "215", {"my.echo\tFidoNet area MY.ECHO"}},
      {"LIST OVERVIEW.FMT",
       "215",
       {"Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes", ":lines", "Xref:full"}},
      {"LIST HEADERS", "215", {":", ":bytes", ":lines"}},
      {"LISTGROUP my.echo 2-", "211", {"2", "3"}},
      {"NEWGROUPS 20000101 000000 GMT", "231", {""}},
      {"HELP", "100", {}},
      {"CAPABILITIES", "101", {}},
  };
  for (const Block& b : blocks) {
    EXPECT_EQ(code(client->command(b.command)), b.code) << b.command;
    // Read even where the lines are not compared, or they would be taken for the answer to the
    // next command.
    std::vector<std::string> lines = client->block();
    if (b.lines == std::vector<std::string>{""}) {
      EXPECT_TRUE(lines.empty()) << b.command;
    } else if (!b.lines.empty()) {
      EXPECT_EQ(lines, b.lines) << b.command;
    }
  }
  EXPECT_EQ(code(client->command("NEWNEWS my.echo 19700101 000000 GMT")), "230");
  EXPECT_EQ(client->block().size(), 3u) << "every article of my.echo is new since 1970";
  EXPECT_EQ(code(client->command("CAPABILITIES")), "101");
  std::vector<std::string> capabilities = client->block();
  for (const char* wanted : {"VERSION 2", "READER", "POST", "OVER MSGID", "HDR", "NEWNEWS", "AUTHINFO USER",
                             "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT HEADERS"})
    EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), wanted), capabilities.end()) << wanted;
  EXPECT_EQ(client->command("QUIT"), "205 closing connection");
  EXPECT_EQ(client->line(), "<closed>");
  // The log is read after the process has ended, so the line about the session is sure to be in
  // it.
  server.terminate();
  // 43 is the 30 rows of cases, the 10 of blocks, NEWNEWS, the second CAPABILITIES and QUIT. The
  // empty line and the unknown command count as well. A row added above changes this number.
  EXPECT_NE(server.log().find("ended after 43 commands, 0 articles, 0 posts"), std::string::npos)
      << server.log();
}

TEST_F(NewsServer, ReadsAGroupArticleByArticleAndByMessageId) {
  Server server(point, {});
  std::unique_ptr<Client> client = server.connect();
  // The numbers are how many articles there are, the first and the last.
  EXPECT_EQ(client->command("GROUP my.echo"), "211 3 1 3 my.echo");
  std::string first = client->command("STAT");
  // The Message-ID comes from the MSGID kludge: its serial before the @, then point, node, net and
  // zone of the address. It is the same in each session, so a newsreader can find the article
  // again.
  EXPECT_EQ(first, "223 1 <1a2b3c4d@p7.f12.n250.z2.fidonet>");
  EXPECT_EQ(code(client->command("NEXT")), "223");
  std::string third = client->command("NEXT");
  EXPECT_TRUE(third.starts_with("223 3 <")) << third;
  // A NEXT at the end leaves the current article where it is, on 3. That is why the LAST after it
  // gives 2 and not 3.
  EXPECT_EQ(client->command("NEXT"), "421 no next article in this group");
  EXPECT_EQ(client->command("LAST"), "223 2 <1a2b3c4e@p7.f12.n250.z2.fidonet>");
  EXPECT_EQ(client->command("LAST"), first);
  EXPECT_EQ(code(client->command("LAST")), "422");

  // An article asked for by Message-ID is answered with number 0, even though it is in the chosen
  // group.
  EXPECT_EQ(client->command("ARTICLE <1a2b3c4d@p7.f12.n250.z2.fidonet>"),
            "220 0 <1a2b3c4d@p7.f12.n250.z2.fidonet>");
  std::vector<std::string> article = client->block();
  // The first empty line ends the head. What follows is kept as body and compared with the answer
  // to BODY 1 further down.
  auto blank = std::find(article.begin(), article.end(), "");
  ASSERT_NE(blank, article.end()) << "a blank line between head and body";
  EXPECT_NE(std::find(article.begin(), blank, "Subject: One"), blank);
  std::vector<std::string> body(blank + 1, article.end());
  EXPECT_NE(std::find(body.begin(), body.end(), "..dotted line"), body.end()) << "dot-stuffed";
  // Kludges are for the FidoNet side and must not show in the text, so MSGID may not be found in a
  // line of the body.
  EXPECT_EQ(
      std::find_if(body.begin(), body.end(), [](const std::string& l) { return l.find("MSGID") != l.npos; }),
      body.end());

  EXPECT_EQ(client->command("BODY 1"), "222 1 <1a2b3c4d@p7.f12.n250.z2.fidonet>");
  EXPECT_EQ(client->block(), body);
  EXPECT_EQ(client->command("HEAD 2"), "221 2 <1a2b3c4e@p7.f12.n250.z2.fidonet>");
  std::vector<std::string> head = client->block();
  EXPECT_NE(std::find(head.begin(), head.end(), "References: <1a2b3c4d@p7.f12.n250.z2.fidonet>"), head.end());

  EXPECT_EQ(code(client->command("OVER 1-3")), "224");
  std::vector<std::string> overview = client->block();
  ASSERT_EQ(overview.size(), 3u);
  // Nine fields between tabs, in the order of LIST OVERVIEW.FMT with the number in front: field 6
  // is References and field 8 the line count. A tab inside a subject would shift the fields after
  // it.
  std::regex line(
      "(\\d+)\\t([^\\t]*)\\t([^\\t]*)\\t([^\\t]*)\\t(<[^\\t]*>)\\t([^\\t]*)\\t(\\d+)\\t(\\d+)\\t(Xref: "
      "[^\\t]*)");
  std::smatch fields;
  ASSERT_TRUE(std::regex_match(overview[1], fields, line)) << overview[1];
  EXPECT_EQ(fields[1], "2");
  EXPECT_EQ(fields[2], "Re: One");
  EXPECT_EQ(fields[6], "<1a2b3c4d@p7.f12.n250.z2.fidonet>");
  EXPECT_EQ(code(client->command("XOVER <1a2b3c4e@p7.f12.n250.z2.fidonet>")), "224");
  // The line is the same but for its number, which is 0 when asked by Message-ID. Cutting one
  // character is enough because the number is a 2.
  EXPECT_EQ(client->block(), std::vector<std::string>{"0" + overview[1].substr(1)});

  EXPECT_EQ(code(client->command("HDR Subject 1-")), "225");
  EXPECT_EQ(client->block(), (std::vector<std::string>{"1 One", "2 Re: One", "3 Three"}));
  // Matched again for article 3, so that fields[8] is its line count when XHDR is compared. XHDR
  // gives the same lines as HDR but answers 221 instead of 225.
  ASSERT_TRUE(std::regex_match(overview[2], fields, line)) << overview[2];
  EXPECT_EQ(code(client->command("XHDR :lines 3")), "221");
  EXPECT_EQ(client->block(), std::vector<std::string>{"3 " + fields[8].str()});
  EXPECT_EQ(code(client->command("HDR Newsgroups <1a2b3c4d@p7.f12.n250.z2.fidonet>")), "225");
  EXPECT_EQ(client->block(), std::vector<std::string>{"0 my.echo"});
}

TEST_F(NewsServer, MailAddedMeanwhileShowsInTheOpenSession) {
  Server server(point, {});
  std::unique_ptr<Client> client = server.connect();
  EXPECT_EQ(client->command("GROUP my.echo"), "211 3 1 3 my.echo");
  base.add({.text = "\x01MSGID: 2:250/12.7 1a2b3c4f\rFourth\r", .subject = "Four"});
  // Added to the files while the server runs and the session is open, as a mail tosser would do.
  // The next GROUP has to see it, so counts read earlier must not be reused blindly.
  base.append(point.msgbase());
  EXPECT_EQ(client->command("GROUP my.echo"), "211 4 1 4 my.echo");
  EXPECT_EQ(client->command("STAT 4"), "223 4 <1a2b3c4f@p7.f12.n250.z2.fidonet>");
}

TEST_F(NewsServer, ABaseThatCannotBeReadEndsNoMoreThanTheCommand) {
  Server server(point, {});
  std::unique_ptr<Client> client = server.connect();
  ASSERT_EQ(code(client->command("GROUP my.echo")), "211");
  // The group is chosen before the header file goes away, so OVER is the command that runs into
  // it. It gets 403, and the session still answers QUIT.
  std::filesystem::rename(point.msgbase() + "/MSGHDR.BBS", point.msgbase() + "/MSGHDR.OFF");
  std::string refused = client->command("OVER 1-3");
  EXPECT_EQ(code(refused), "403") << refused;
  EXPECT_EQ(client->command("QUIT"), "205 closing connection");
  // Back under its name before the final check, which needs the whole base.
  std::filesystem::rename(point.msgbase() + "/MSGHDR.OFF", point.msgbase() + "/MSGHDR.BBS");
  expectUpAndSound(server);
}

TEST_F(NewsServer, PostingAndNetmailNeedALoginOnLoopback) {
  // No delay, for the wrong password below would otherwise slow the test.
  Server server(point, {"--login-delay", "0"});
  std::unique_ptr<Client> client = server.connect();
  EXPECT_EQ(code(client->command("POST")), "480");
  EXPECT_EQ(client->command("AUTHINFO USER joe"), "381 password required");
  EXPECT_EQ(client->command("AUTHINFO PASS wrong"), "481 authentication failed");
  logIn(*client);
  // A session that is logged in cannot log in once more: 502, where the first USER got 381.
  EXPECT_EQ(code(client->command("AUTHINFO USER joe")), "502");
  EXPECT_EQ(code(client->command("GROUP netmail")), "211");
  EXPECT_EQ(code(client->command("POST")), "340");
  client->send(std::string(kPost) + ".\r\n");
  EXPECT_EQ(client->line(), "240 article received OK");
  EXPECT_EQ(client->command("GROUP my.echo"), "211 4 1 4 my.echo");
  EXPECT_EQ(code(client->command("BODY 4")), "222");
  std::vector<std::string> body = client->block();
  // Sent with two dots, stored with one and sent out with two again. If the server kept the extra
  // dot, three would come back here.
  EXPECT_NE(std::find(body.begin(), body.end(), "..a line that began with a dot"), body.end());
  EXPECT_EQ(code(client->command("POST")), "340");
  client->send("Newsgroups: my.echo,bad.mail\r\nSubject: x\r\nFrom: a <a@b>\r\n\r\ntext\r\n.\r\n");
  EXPECT_EQ(code(client->line()), "441") << "crossposts are refused";
  EXPECT_EQ(client->command("QUIT"), "205 closing connection");
  server.terminate();
  EXPECT_NE(server.log().find("1 post"), std::string::npos) << server.log();
  EXPECT_NE(server.log().find("login refused for \"joe\""), std::string::npos) << server.log();
}

TEST_F(NewsServer, OtherMachinesOnlyWithAllowRemoteAndNeverAPasswordInClearText) {
  // Exit code 2 comes before anything is served: an address that other machines can reach needs
  // the option.
  mvtest::CommandResult refused = point.mvbase({"serve", "--listen", "0.0.0.0:0"});
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  EXPECT_NE(refused.output.find("is not a loopback address: serving other machines needs --allow-remote"),
            std::string::npos)
      << refused.output;
  // A host name instead of an address, an IPv6 address without brackets around it, a certificate
  // without its key, and a limit of no sessions.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "localhost"},
                                       {"--listen", "::1:1119"},
                                       {"--tls-cert", "cert.pem"},
                                       {"--max-sessions", "0"}}) {
    bad.insert(bad.begin(), "serve");
    EXPECT_EQ(point.mvbase(bad).exitCode, 2) << bad[1];
  }

  // It still listens on loopback, yet the option alone makes it treat the session like a remote
  // one: reading needs a login too, and the login needs TLS, which this server has no certificate
  // for.
  Server server(point, {"--allow-remote"});
  std::unique_ptr<Client> client = server.connect();
  EXPECT_EQ(code(server.greeting), "200");
  EXPECT_EQ(code(client->command("CAPABILITIES")), "101");
  std::vector<std::string> capabilities = client->block();
  EXPECT_EQ(std::find(capabilities.begin(), capabilities.end(), "AUTHINFO USER"), capabilities.end());
  for (const char* command :
       {"GROUP my.echo", "LIST", "ARTICLE <1a2b3c4d@p7.f12.n250.z2.fidonet>", "MODE READER"})
    EXPECT_EQ(code(client->command(command)), "480") << command;
  EXPECT_EQ(code(client->command("AUTHINFO USER joe")), "483");
  // Even the right password gets 483, without a USER accepted before it. The GROUP after it shows
  // that no login came of it.
  EXPECT_EQ(code(client->command(std::string("AUTHINFO PASS ") + kPassword)), "483");
  EXPECT_EQ(code(client->command("GROUP my.echo")), "480");
}

TEST_F(NewsServer, RemoteSessionsLogInOnlyAfterStartTls) {
  mvtest::TempDir keys;
  mvtest::TestCertificate certificate(keys);
  ASSERT_TRUE(certificate.made);
  Server server(point, {"--allow-remote", "--tls-cert", certificate.cert, "--tls-key", certificate.key});
  std::unique_ptr<Client> client = server.connect();
  EXPECT_EQ(code(client->command("CAPABILITIES")), "101");
  std::vector<std::string> capabilities = client->block();
  EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), "STARTTLS"), capabilities.end());
  EXPECT_EQ(std::find(capabilities.begin(), capabilities.end(), "AUTHINFO USER"), capabilities.end());
  EXPECT_EQ(code(client->command("AUTHINFO USER joe")), "483");
  ASSERT_EQ(client->command("STARTTLS"), "382 Continue with TLS negotiation");
  ASSERT_TRUE(client->startTls());
  // Encryption is not a login: the group stays closed until the password has been given.
  EXPECT_EQ(code(client->command("GROUP my.echo")), "480");
  EXPECT_EQ(code(client->command("CAPABILITIES")), "101");
  // Asked again because the list changes with TLS: STARTTLS is gone and AUTHINFO USER has come.
  capabilities = client->block();
  EXPECT_EQ(std::find(capabilities.begin(), capabilities.end(), "STARTTLS"), capabilities.end());
  EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), "AUTHINFO USER"), capabilities.end());
  logIn(*client);
  EXPECT_EQ(client->command("GROUP my.echo"), "211 3 1 3 my.echo");
  EXPECT_EQ(code(client->command("STARTTLS")), "502");
  EXPECT_EQ(client->command("QUIT"), "205 closing connection");
  expectUpAndSound(server);
}

// gnutls-cli negotiates STARTTLS as NNTP clients do, checks the certificate
// against the one the server was given, and logs in through TLS (its lines end
// in LF alone: its --crlf mangles input of more than one line); a client that
// answers 382 with no TLS ends only its own session.
TEST_F(NewsServer, GnutlsCliLogsInThroughStartTlsAndABrokenHandshakeEndsOnlyItsSession) {
  mvtest::TempDir keys;
  mvtest::TestCertificate certificate(keys);
  ASSERT_TRUE(certificate.made);
  Server server(point, {"--allow-remote", "--tls-cert", certificate.cert, "--tls-key", certificate.key});
  // The program has negotiated TLS before it sends this input, so the STARTTLS at its start
  // reaches the server inside TLS and is answered with 502.
  mvtest::CommandResult client = mvtest::gnutlsClient(
      server.port(), certificate.cert, {"--starttls-proto=nntp"},
      "STARTTLS\nAUTHINFO USER joe\nAUTHINFO PASS " + std::string(kPassword) + "\nGROUP my.echo\nQUIT\n",
      keys);
  EXPECT_NE(client.output.find("Handshake was completed"), std::string::npos) << client.output;
  // All five answers must follow one another with nothing in between, so none is missing, doubled
  // or out of order.
  std::regex answers(
      "502 the connection is encrypted already\r\n381 password required\r\n281 authentication accepted\r\n"
      "211 3 1 3 my.echo\r\n205 closing connection\r\n");
  EXPECT_TRUE(std::regex_search(client.output, answers)) << client.output;

  std::unique_ptr<Client> plain = server.connect();
  ASSERT_EQ(plain->command("STARTTLS"), "382 Continue with TLS negotiation");
  // Clear text where the server waits for the first TLS record. It must not be carried out as a
  // command, and the close comes without an answer line, as a client in the middle of a handshake
  // could not read one.
  plain->send("GROUP my.echo\r\n");
  EXPECT_EQ(plain->line(), "<closed>");
  EXPECT_TRUE(server.waitForLog(": TLS refused: TLS handshake failed: ")) << server.log();
  expectUpAndSound(server);
}

// A port of 127.0.0.1 that nothing listens on now.
uint16_t freePort() {
  // Port 0 lets the kernel choose, and the number is what follows the last colon of the address
  // that comes back.
  mv::Listening probe = mv::listenTcp("127.0.0.1", 0);
  return static_cast<uint16_t>(std::stoi(probe.address.substr(probe.address.rfind(':') + 1)));
}

TEST_F(NewsServer, ServesTheSocketThatSystemdPasses) {
  // The socket is made by another program, so the rule about loopback must be applied to what is
  // passed in and not just to --listen. The second address takes connections from anywhere, though
  // this client itself comes over loopback.
  for (const char* host : {"127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(host);
    uint16_t port = freePort();
    mvtest::TempDir log;
    int pid = mv::startProgram(
        {{"/usr/bin/systemd-socket-activate", "-l", host + (":" + std::to_string(port)), MV_MVBASE, "serve"},
         {},
         point.root(),
         "/dev/null",
         log.file("log")});
    // It listens at once and starts mvbase on the first connection.
    auto client = std::make_unique<Client>(port);
    for (auto until = Clock::now() + std::chrono::seconds(20);
         !client->connected() && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // A client connects in its constructor only, so each try needs a new one. The connection
      // that succeeds is also what starts mvbase.
      client = std::make_unique<Client>(port);
    }
    ASSERT_TRUE(client->connected());
    std::string greeting = client->line();
    if (std::string(host) == "127.0.0.1") {
      EXPECT_EQ(code(greeting), "200") << greeting;
      EXPECT_EQ(client->command("GROUP my.echo"), "211 3 1 3 my.echo");
      // systemd-socket-activate replaces itself with the program it starts, so the same process id
      // now belongs to mvbase, and the exit code is that of the server.
      kill(pid, SIGTERM);
      EXPECT_EQ(mv::waitProgram(pid).exitCode, 0) << readFile(log.file("log"));
    } else {
      EXPECT_EQ(greeting, "<closed>") << "a socket beyond loopback is refused";
      EXPECT_EQ(mv::waitProgram(pid).exitCode, 2) << readFile(log.file("log"));
      EXPECT_NE(readFile(log.file("log")).find("is not a loopback address"), std::string::npos);
    }
  }
}

TEST_F(NewsServer, SigtermEndsIdleSessionsAndLetsAPostFinish) {
  Server server(point, {});
  std::unique_ptr<Client> idle = server.connect();
  std::unique_ptr<Client> posting = server.connect();
  logIn(*posting);
  ASSERT_EQ(code(posting->command("POST")), "340");
  std::string post = kPost;
  // The cut falls within the Newsgroups line, so the server holds a head that is not complete when
  // the signal comes.
  posting->send(post.substr(0, 40));
  // The server is told to end while the post is half sent; the rest comes
  // once both sessions have been asked to end.
  int exitCode = -1;
  // In a thread because terminate() waits for the process to end, and the process waits for the
  // rest of the post, which is sent from here. On one thread the two would wait for each other.
  std::thread ender([&] { exitCode = server.terminate(); });
  // The rest goes out only after this line is logged, so the post is certain to finish during the
  // shutdown and not before it.
  EXPECT_TRUE(server.waitForLog("stopping: 2 sessions asked to end")) << server.log();
  EXPECT_EQ(idle->line(), "400 server shutting down");
  EXPECT_EQ(idle->line(), "<closed>");
  posting->send(post.substr(40) + ".\r\n");
  EXPECT_EQ(posting->line(), "240 article received OK");
  EXPECT_EQ(posting->line(), "400 server shutting down");
  // The exit code is written by the other thread, so it may be read only after the join.
  ender.join();
  EXPECT_EQ(exitCode, 0) << server.log();
  // The three commands are AUTHINFO USER, AUTHINFO PASS and POST. The lines of the article do not
  // count.
  EXPECT_NE(server.log().find("ended after 3 commands, 0 articles, 1 post, server shutting down"),
            std::string::npos)
      << server.log();
  Server again(point, {});
  std::unique_ptr<Client> client = again.connect();
  EXPECT_EQ(client->command("GROUP my.echo"), "211 4 1 4 my.echo") << "the post stored whole";
  expectUpAndSound(again);
}

TEST_F(NewsServer, SessionsOverTheLimitAreTurnedAway) {
  Server server(point, {"--max-sessions", "64"});
  std::vector<std::unique_ptr<Client>> clients;
  // All 100 are connected before the first greeting is read, so they are open at the same time: 64
  // are served and the other 36 are turned away. Only the sums are checked, for which client gets
  // a place is left open.
  for (int i = 0; i < 100; ++i) clients.push_back(std::make_unique<Client>(server.port()));
  int served = 0, refused = 0;
  for (auto& client : clients) {
    std::string greeting = client->line();
    if (code(greeting) == "200") ++served;
    else if (greeting == "400 too many sessions") ++refused;
  }
  EXPECT_EQ(served, 64);
  EXPECT_EQ(refused, 36);
  clients.clear();
  // The ended sessions are counted off: a new one is served again.
  for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    // The server notices a closed connection some time after the client has gone, so one try may
    // still be refused. The client returned here is dropped at once and frees its place again.
    server.connect();
    if (code(server.greeting) == "200") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  expectUpAndSound(server);
}

TEST_F(NewsServer, BadInputLeavesTheSessionAndTheServerStanding) {
  Server server(point, {"--idle-time", "2", "--max-article", "2048"});
  std::unique_ptr<Client> client = server.connect();
  ASSERT_EQ(code(client->command("GROUP my.echo")), "211");
  // Moves to article 2 and not the first, so a STAT that works afterwards also stands for a
  // position that was kept.
  ASSERT_EQ(code(client->command("NEXT")), "223");
  // 606 characters and CR LF, more than the 512 bytes that NNTP allows for a command line.
  EXPECT_EQ(client->command("GROUP " + std::string(600, 'x')), "501 line too long");
  EXPECT_EQ(code(client->command("STAT")), "223") << "the group and the article stay";
  // The length is given because of the NUL inside: the nine bytes written out and the literal's
  // closing NUL make ten. The server must take them as one unknown command, not as the ST in front
  // of the NUL.
  EXPECT_EQ(client->command(std::string("ST\0AT\xff\xfe\x01\x7f", 10)), "500 unknown command");
  EXPECT_EQ(client->command(std::string(100000, '\xff')), "501 line too long");
  // The very long line must have given one answer only. A second one would be read here in place
  // of 223.
  EXPECT_EQ(code(client->command("STAT")), "223");

  logIn(*client);
  ASSERT_EQ(code(client->command("POST")), "340");
  client->send(std::string(kPost) + std::string(3000, 'a') + "\r\n" + std::string(20000, 'b') + "\r\n.\r\n");
  // The count is made with the stuffed dot removed and without the "." line: 172 bytes of kPost,
  // 3002 and 20002 for the two long lines with their CR LF. The server reads on to the end before
  // it refuses, or the rest of the article would be taken for commands.
  EXPECT_EQ(client->line(), "441 article too large (23176 bytes, at most 2048)");
  EXPECT_EQ(code(client->command("STAT")), "223");

  ASSERT_EQ(code(client->command("POST")), "340");
  client->send(kPost);
  // Nothing ends this post, so the idle time of 2 seconds runs out in the middle of it. The wait
  // of 8 seconds leaves room for a slow machine.
  EXPECT_EQ(client->line(8000), "400 idle for too long in the middle of a post, the post is dropped");
  EXPECT_EQ(client->line(), "<closed>");

  std::unique_ptr<Client> silent = server.connect();
  EXPECT_EQ(silent->line(8000), "400 idle for too long, closing connection");
  expectUpAndSound(server);
  std::unique_ptr<Client> check = server.connect();
  // Still three articles: neither the one that was too large nor the one left unfinished was
  // stored, not even in part.
  EXPECT_EQ(check->command("GROUP my.echo"), "211 3 1 3 my.echo") << "no post stored";
}

TEST_F(NewsServer, FailedLoginsAreSlowedAndEndTheSession) {
  Server server(point, {"--login-delay", "100"});
  std::unique_ptr<Client> client = server.connect();
  std::vector<double> waits;
  std::string last;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(client->command("AUTHINFO USER joe"), "381 password required");
    // Started after USER was answered, so the time measured is that of the refused PASS alone.
    auto start = Clock::now();
    last = client->command("AUTHINFO PASS guess" + std::to_string(i));
    waits.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  EXPECT_EQ(last, "481 too many failed logins, closing connection");
  EXPECT_EQ(client->line(), "<closed>");
  // The delay starts at the 100 ms of the option, doubles with each failure and stops at eight
  // times that, so the fourth and the fifth are equal. Only a lower bound is checked, for a busy
  // machine can make an answer later but not earlier.
  double expected[] = {0.1, 0.2, 0.4, 0.8, 0.8};
  for (size_t i = 0; i < 5; ++i) EXPECT_GE(waits[i], expected[i]) << "failure " << i + 1;
  // The next session of the same address starts at the longest wait.
  ASSERT_TRUE(server.waitForLog("address 127.0.0.1: 5 failed logins in its recent sessions")) << server.log();
  // Without a memory of the address, a client could start again at the shortest wait by connecting
  // anew. The session itself counts from zero, so its first failure does not close it.
  std::unique_ptr<Client> again = server.connect();
  ASSERT_EQ(again->command("AUTHINFO USER joe"), "381 password required");
  auto start = Clock::now();
  EXPECT_EQ(again->command("AUTHINFO PASS guess"), "481 authentication failed");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.8);
  // The right password is still accepted after the failures: the address is slowed and not shut
  // out.
  logIn(*again);
  expectUpAndSound(server);
}

}  // namespace
