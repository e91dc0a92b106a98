// Times `mvbase serve` side by side with jamnntpd, Debian's NNTP server over
// JAM bases, both serving the same echomail in the same run on loopback ports:
//
//  - 20000 messages of one area (NEWS.BENCH) in 40 packets, from a handful of
//    authors, about a third of them replies (REPLY naming the parent's MSGID,
//    "Re:" subjects, quoted lines), texts of 0.3 to 1 KB: a Hudson base holds at
//    most 65535 text blocks of 255 bytes, so 20000 messages may average no more
//    than about 830 bytes of stored text;
//  - crashmail tosses them into a JAM base that jamnntpd serves, `merivond T`
//    into the Hudson base that `mvbase serve` serves (both toss times printed);
//  - one client of this program's own (plain socket code, the same for both):
//    GROUP and then the overview of the whole group (OVER for ours, XOVER for
//    jamnntpd, which has no OVER) in a fresh session, and ARTICLE of 1000
//    messages spread evenly over the group, one after another in one session;
//  - our overview twice: with the overview cache cold (removed before the
//    session, as right after the toss: every line rendered, the cache written
//    once the response is sent, which the session's QUIT waits for) and warm
//    (in the next session, every line from the cache);
//  - the physical limit: the same bytes that our server sent, sent back over a
//    loopback socket by a trivial sender that answers each command line with
//    the recorded response, measured with the same client in the same run;
//  - the peak resident size (VmHWM) of each server's session process, read
//    from /proc before the session ends (jamnntpd serves a session in a thread
//    of its one process, so its figure is the whole server's).
//
// jamnntpd as Debian builds it for amd64 lists only every second message of
// the JAM base (its article k is the base's message 2k-1, with all 20000 in
// the base's index), so the overview times are also compared per article.
// The overview lines are checked: one per article of the group, and ours with
// byte and line counts, which jamnntpd's XOVER leaves empty (printed as a
// note). Our ARTICLE time and warm overview time must each be at most a
// quarter of jamnntpd's.
//
// Usage: news_bench [RUNS]   (3; build with -DMV_BENCH=ON, Release, no sanitizers)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "common/config_record.h"
#include "mvbase/news/overview_cache.h"
#include "tests/support/nntp_client.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point_record.h"
#include "tests/support/server_process.h"

namespace {

namespace fs = std::filesystem;
using mvbench::median;
using mvbench::require;
using mvtest::NntpClient;

constexpr char kCrashmail[] = "/usr/bin/crashmail";
constexpr char kJamnntpd[] = "/usr/sbin/jamnntpd";
constexpr char kTag[] = "NEWS.BENCH";
constexpr int kMessages = 20000;
constexpr int kPerPacket = 500;
constexpr int kArticles = 1000;  // fetched one after another in one session

// The generated mail: MSGIDs, authors and subjects of the messages so far, so
// that a reply can name its parent.
class MailWriter {
 public:
  // The packet file `path` with `count` messages, numbered on from those before.
  void writePacket(const std::string& path, int count) {
    mvtest::PacketBuilder packet({0, 3250, 7, 0});
    for (int m = 0; m < count; ++m) packet.message(nextMessage());
    packet.terminator();
    std::ofstream out(path, std::ios::binary);
    out << packet.bytes();
    require(static_cast<bool>(out), "cannot write " + path);
    bytes_ += packet.bytes().size();
  }
  uint64_t bytes() const { return bytes_; }
  uint64_t textBlocks() const { return blocks_; }

 private:
  struct Written {
    std::string msgid, author, subject;
  };

  uint32_t random() { return static_cast<uint32_t>(random_()); }

  std::string words(size_t length) {
    static const char* kWords[] = {"point", "node",  "echo", "mail",  "packet", "bundle", "tosser",
                                   "the",   "a",     "of",   "and",   "reply",  "base",   "area",
                                   "modem", "night", "is",   "it",    "we",     "to",     "write",
                                   "reads", "sysop", "link", "today", "old"};
    std::string line;
    while (line.size() < length) {
      line += kWords[random() % std::size(kWords)];
      line += ' ';
    }
    line.pop_back();
    return line;
  }

  mvtest::TestMessage nextMessage() {
    static const char* kAuthors[] = {"Ann Reader", "Bert Node", "Carl Point", "Dora Sysop", "Emil Writer"};
    static const char* kAddresses[] = {"2:250/12", "2:250/12.3", "2:5020/100", "1:234/5", "2:250/12.9"};
    int n = static_cast<int>(written_.size());
    size_t who = random() % std::size(kAuthors);
    const Written* parent =
        n > 0 && random() % 3 == 0 ? &written_[n - 1 - random() % std::min(n, 50)] : nullptr;
    char msgid[64], date[32];
    std::snprintf(msgid, sizeof msgid, "%s %08x", kAddresses[who], 0x5a000000u + static_cast<unsigned>(n));
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int minute = n * 7;
    std::snprintf(date, sizeof date, "%02d %s 26  %02d:%02d:%02d", 1 + minute / 1440 % 28,
                  kMonths[minute / (1440 * 28) % 12], minute / 60 % 24, minute % 60, n % 60);

    mvtest::TestMessage m;
    m.dateTime = date;
    m.fromUserName = kAuthors[who];
    m.toUserName = parent ? parent->author : "All";
    m.subject = parent ? (parent->subject.starts_with("Re: ") ? parent->subject : "Re: " + parent->subject)
                       : "Topic " + std::to_string(n) + ": " + words(20);
    std::string text = "\x01MSGID: " + std::string(msgid) + "\r";
    if (parent) text += "\x01REPLY: " + parent->msgid + "\r";
    text +=
        "\x01PID: Bench 1.0\r\x01TZUTC: 0100\r\x01"
        "CHRS: CP437 2\r";
    text += "Hello " + m.toUserName + "!\r\r";
    size_t size = 250 + random() % 600;
    for (int q = 0; parent && q < 3; ++q) text += " " + parent->author.substr(0, 1) + "> " + words(60) + "\r";
    while (text.size() < size) text += words(40 + random() % 36) + "\r";
    text += "\r--- Bench 1.0\r * Origin: A bench node (" + std::string(kAddresses[who]) + ")\r";
    text += "SEEN-BY: 250/12 3250/7\r\x01PATH: 250/12\r";
    m.text = mvtest::echomail(kTag, text).text;
    // Stored with CR LF line ends, without the area line.
    size_t stored = text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
    blocks_ += (stored + 254) / 255;
    written_.push_back({msgid, m.fromUserName, m.subject});
    return m;
  }

  std::mt19937 random_{1};  // the same mail in every run
  uint64_t bytes_ = 0;
  uint64_t blocks_ = 0;
  std::vector<Written> written_;
};

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  require(static_cast<bool>(out), "cannot write " + path);
}

// The packets, copied into an inbound.
void copyPackets(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

// The point of merivond and mvbase: NEWS.BENCH on board 1.
void setUpPoint(const std::string& root, const std::string& packets) {
  mvtest::makeMailDirectories(root);
  mv::ConfigRecord r = mvtest::pointRecord(root);
  r.Areas[0] = {kTag, 0};
  mvtest::installMvconfig(MV_MVCONFIG, root, r);
  mvtest::writeEmptyBase(root + "/msgbase");
  copyPackets(packets, root + "/in");
}

// crashmail's directories and settings: the point's address, the area as a JAM
// base, no duplicate check, packets tossed without the checks of their sender.
void setUpCrashmail(const std::string& root, const std::string& packets) {
  for (const char* sub : {"in", "out", "tmp", "jam", "netmail"}) fs::create_directories(root + "/" + sub);
  writeText(root + "/crashmail.prefs",
            "SYSOP \"Bench Point\"\nLOGFILE \"" + root + "/crashmail.log\"\nLOGLEVEL 3\n" +
                "DUPEMODE IGNORE\nDEFAULTZONE 2\nNOROUTE\n" + "INBOUND \"" + root + "/in\"\nOUTBOUND \"" +
                root + "/out\"\nTEMPDIR \"" + root + "/tmp\"\nCREATEPKTDIR \"" + root +
                "/tmp\"\nPACKETDIR \"" + root + "/out\"\nAKA 2:3250/7\nNODE 2:250/12 \"\" \"\"\n" +
                "NETMAIL \"NETMAIL\" 2:3250/7 MSG \"" + root + "/netmail\"\nAREA \"BAD\" 2:3250/7 JAM \"" +
                root + "/jam/BAD\"\nAREA \"" + kTag + "\" 2:3250/7 JAM \"" + root + "/jam/" + kTag +
                "\"\nEXPORT 2:250/12\n");
  copyPackets(packets, root + "/in");
}

// jamnntpd's files: the area as a group, loopback allowed to read every group,
// no users, code page 437 read as UTF-8 as ours does.
std::vector<std::string> jamnntpdCommand(const std::string& root, int port) {
  writeText(root + "/groups", std::string(kTag) + " A 2:3250/7 " + root + "/jam/" + kTag + "\n");
  writeText(root + "/allow", "127.0.0.1 * -\n");
  writeText(root + "/users", "");
  writeText(root + "/xlat",
            "chsdir /usr/share/jamnntpd/unicode/xlat\ndefaultread IBMPC\nread CP437 utf-8 437_utf.chs\n"
            "readalias IBMPC CP437\ndefaultpost iso-8859-1\npost iso-8859-1 LATIN-1\n");
  return {kJamnntpd,
          "-p",
          std::to_string(port),
          "-m",
          "8",
          "-g",
          root + "/groups",
          "-a",
          root + "/allow",
          "-u",
          root + "/users",
          "-x",
          root + "/xlat",
          "-l",
          root + "/jamnntpd.log",
          "-noecholog"};
}

double tossed(const std::string& label, const std::string& dir, const std::vector<std::string>& command) {
  mvbench::MeasuredRun run = mvbench::measureRun(dir, command);
  require(run.exitCode == 0, label + " ended with " + std::to_string(run.exitCode));
  return run.timing.wall;
}

// The peak resident size of a process in KB (VmHWM), 0 when it is gone.
long peakKb(int pid) {
  std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

// The process that serves a session: the server's one child when it forks
// one per session, else the server itself.
int sessionProcess(int server) {
  std::string s = std::to_string(server);
  std::istringstream children(readText("/proc/" + s + "/task/" + s + "/children"));
  int child = 0;
  return children >> child ? child : server;
}

// One measured session: the commands sent, the responses as they came, the
// seconds from the first command sent to the last response read, the
// session process's peak at its end, and the seconds QUIT waited then.
struct Session {
  std::vector<std::string> commands;
  std::vector<std::string> responses;
  double seconds = 0;
  long peakKb = 0;
  double quitSeconds = 0;
};

class Timer {
 public:
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The figures GROUP answers: count, low, high.
struct GroupFigures {
  long count = 0, low = 0, high = 0;
};

GroupFigures groupFigures(const std::string& status) {
  GroupFigures g;
  require(std::sscanf(status.c_str(), "211 %ld %ld %ld", &g.count, &g.low, &g.high) == 3,
          "GROUP answered: " + status);
  return g;
}

// Runs the commands one after another in a fresh session; `multiLine` tells
// which answers have a block. The server's pid gives the session process.
Session runSession(int port, int server, const std::vector<std::string>& commands,
                   const std::vector<bool>& multiLine) {
  NntpClient client(port);
  Session s;
  s.commands = commands;
  Timer timer;
  for (size_t c = 0; c < commands.size(); ++c) {
    std::string status = client.command(commands[c]);
    require(!status.empty() && status[0] == '2', commands[c] + " answered: " + status);
    if (multiLine[c]) client.block();
    s.responses.push_back(client.lastResponse());
  }
  s.seconds = timer.elapsed();
  if (server > 0) s.peakKb = peakKb(sessionProcess(server));
  Timer quit;
  client.command("QUIT");
  s.quitSeconds = quit.elapsed();
  return s;
}

// The numbers GROUP gives, spread evenly: `count` of them.
std::vector<std::string> articleCommands(const std::string& group, const GroupFigures& g, int count) {
  std::vector<std::string> commands{"GROUP " + group};
  for (int i = 0; i < count; ++i)
    commands.push_back("ARTICLE " + std::to_string(g.low + (g.high - g.low) * i / (count - 1)));
  return commands;
}

// A trivial sender: on a loopback port of its own it greets, then answers each
// command line of one connection with the next recorded response.
class Replayer {
 public:
  explicit Replayer(const std::vector<std::string>& responses) : port_(mvtest::freeLoopbackPort()) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 1) == 0,
            "the trivial sender cannot listen");
    thread_ = std::thread([this, responses] { serve(responses); });
  }
  ~Replayer() {
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve(const std::vector<std::string>& responses) {
    int fd = accept(listener_, nullptr, nullptr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sendAll(fd, "200 ready\r\n");
    std::string pending;
    for (const std::string& response : responses) {
      if (!nextLine(fd, pending)) return (void)close(fd);
      sendAll(fd, response);
    }
    if (nextLine(fd, pending)) sendAll(fd, "205 bye\r\n");  // QUIT
    close(fd);
  }
  // Waits for a whole line in `pending` and takes it out; false when the
  // client closed first.
  static bool nextLine(int fd, std::string& pending) {
    char chunk[4096];
    while (pending.find('\n') == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<size_t>(n));
    }
    pending.erase(0, pending.find('\n') + 1);
    return true;
  }
  static void sendAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  int port_;
  int listener_ = -1;
  std::thread thread_;
};

// The session of `recorded` replayed by the trivial sender.
double limitOf(const Session& recorded, const std::vector<bool>& multiLine) {
  Replayer sender(recorded.responses);
  return runSession(sender.port(), 0, recorded.commands, multiLine).seconds;
}

// The overview lines of a session's last response: one per article, and
// whether every one has its byte and line counts (fields 7 and 8).
bool checkOverview(const std::string& label, const std::string& response, long messages) {
  long lines = 0, counted = 0;
  std::istringstream in(response);
  std::string line;
  std::getline(in, line);  // the status line
  while (std::getline(in, line) && line != ".\r") {
    ++lines;
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    counted += fields.size() >= 8 && std::atol(fields[6].c_str()) > 0 && std::atol(fields[7].c_str()) > 0;
  }
  require(lines == messages, label + " gave " + std::to_string(lines) + " overview lines for " +
                                 std::to_string(messages) + " messages");
  return counted == lines;
}

struct Served {
  std::string label;
  std::vector<double> over, article, overLimit, articleLimit;
  std::vector<double> overCold, coldQuit;  // a server with an overview cache: the session without it
  long listed = 0;                         // the articles of the group
  long overPeakKb = 0, articlePeakKb = 0, coldPeakKb = 0;
  bool counts = false;
};

// RUNS runs of the sessions against one server, each followed by its replay
// through the trivial sender. `cache` names the server's overview cache,
// removed before a first overview session of each run (empty: none).
Served measureServer(const std::string& label, const mvtest::ServerProcess& server, const std::string& group,
                     const std::string& overVerb, int runs, const std::string& cache = "") {
  require(server.listening(),
          label + " does not listen on port " + std::to_string(server.port()) + ":\n" + server.output());
  Served s;
  s.label = label;
  GroupFigures g;
  {
    NntpClient probe(server.port());
    g = groupFigures(probe.command("GROUP " + group));
    probe.command("QUIT");
  }
  require(g.count >= kArticles, label + " has " + std::to_string(g.count) + " articles in " + group);
  std::printf("%s lists %ld of the %d messages\n", label.c_str(), g.count, kMessages);
  s.listed = g.count;
  const std::vector<std::string> over{"GROUP " + group,
                                      overVerb + " " + std::to_string(g.low) + "-" + std::to_string(g.high)};
  const std::vector<bool> overBlocks{false, true};
  std::vector<std::string> articles = articleCommands(group, g, kArticles);
  std::vector<bool> articleBlocks(articles.size(), true);
  articleBlocks[0] = false;
  for (int r = 0; r < runs; ++r) {
    if (!cache.empty()) {
      fs::remove(cache);
      Session cold = runSession(server.port(), server.pid(), over, overBlocks);
      require(checkOverview(label, cold.responses.back(), g.count),
              label + " gave no counts without its cache");
      require(fs::exists(cache), label + " wrote no overview cache");
      s.overCold.push_back(cold.seconds);
      s.coldQuit.push_back(cold.quitSeconds);
      s.coldPeakKb = std::max(s.coldPeakKb, cold.peakKb);
    }
    Session o = runSession(server.port(), server.pid(), over, overBlocks);
    s.counts = checkOverview(label, o.responses.back(), g.count);
    s.over.push_back(o.seconds);
    s.overPeakKb = std::max(s.overPeakKb, o.peakKb);
    s.overLimit.push_back(limitOf(o, overBlocks));
    Session a = runSession(server.port(), server.pid(), articles, articleBlocks);
    s.article.push_back(a.seconds);
    s.articlePeakKb = std::max(s.articlePeakKb, a.peakKb);
    s.articleLimit.push_back(limitOf(a, articleBlocks));
  }
  if (!cache.empty())
    std::printf("%s: GROUP + %s %.1f ms with the overview cache cold\n", label.c_str(), overVerb.c_str(),
                median(s.overCold) * 1e3);
  std::printf("%s: GROUP + %s %.1f ms, ARTICLE x %d %.1f ms (medians)\n", label.c_str(), overVerb.c_str(),
              median(s.over) * 1e3, kArticles, median(s.article) * 1e3);
  return s;
}

const char* verdict(bool yes) { return yes ? "yes" : "NO"; }

// Milliseconds per 1000 articles of an overview time.
double perThousand(double seconds, long articles) { return seconds / static_cast<double>(articles) * 1e6; }

// The rows of one overview time of ours beside jamnntpd's.
void overviewRows(const char* title, double ours, const Served& served, const Served& theirs) {
  double perOurs = perThousand(ours, served.listed),
         perTheirs = perThousand(median(theirs.over), theirs.listed);
  std::printf("  %-30s %10.1f %10.1f %9s %10.1f\n", title, ours * 1e3, median(theirs.over) * 1e3, "",
              median(served.overLimit) * 1e3);
  std::printf("  %-30s %10.2f %10.2f %9.3f %10.2f\n", "  per 1000 articles", perOurs, perTheirs,
              perOurs / perTheirs, perThousand(median(served.overLimit), served.listed));
}

void report(const Served& ours, const Served& theirs, int runs) {
  double overTheirs = perThousand(median(theirs.over), theirs.listed);
  double coldOurs = perThousand(median(ours.overCold), ours.listed);
  double warmOurs = perThousand(median(ours.over), ours.listed);
  double articleOurs = median(ours.article), articleTheirs = median(theirs.article);
  std::printf("times in ms, median of %d runs; peak: the session process's VmHWM\n", runs);
  std::printf("  %-30s %10s %10s %9s %10s\n", "", "ours", "jamnntpd", "ours/jam", "limit");
  std::printf("  %-30s %10ld %10ld\n", "articles in the group", ours.listed, theirs.listed);
  overviewRows("GROUP + OVER, cache cold", median(ours.overCold), ours, theirs);
  overviewRows("GROUP + OVER, cache warm", median(ours.over), ours, theirs);
  std::printf("  %-30s %10.1f %10.1f %9.3f %10.1f\n", "ARTICLE x 1000, one session", articleOurs * 1e3,
              articleTheirs * 1e3, articleOurs / articleTheirs, median(ours.articleLimit) * 1e3);
  std::printf("  %-30s %10ld %10ld\n", "peak KB, OVER session, cold", ours.coldPeakKb, theirs.overPeakKb);
  std::printf("  %-30s %10ld %10ld\n", "peak KB, OVER session, warm", ours.overPeakKb, theirs.overPeakKb);
  std::printf("  %-30s %10ld %10ld\n", "peak KB, ARTICLE session", ours.articlePeakKb, theirs.articlePeakKb);
  std::printf(
      "  peak: our session's own process; jamnntpd's sessions are threads, its figure the server's\n");
  std::printf("  limit: our responses' bytes from a trivial sender; for jamnntpd's bytes %.1f and %.1f\n",
              median(theirs.overLimit) * 1e3, median(theirs.articleLimit) * 1e3);
  std::printf("  byte and line counts in every overview line: ours %s, jamnntpd %s\n", verdict(ours.counts),
              verdict(theirs.counts));
  std::printf("  cold: the cache written after the response, in %.1f ms (the QUIT that waited for it)\n",
              median(ours.coldQuit) * 1e3);
  std::printf(
      "  OVER per article at most a quarter of jamnntpd's: cache warm %s, cache cold %s (%.2f times)\n",
      verdict(warmOurs <= overTheirs / 4), verdict(coldOurs <= overTheirs / 4), coldOurs / overTheirs);
  std::printf("  ARTICLE at most a quarter of jamnntpd's:          %s\n",
              verdict(articleOurs <= articleTheirs / 4));
}

}  // namespace

int main(int argc, char** argv) {
  if (mvbench::isMeasurer(argc, argv)) return mvbench::runMeasurer(argc, argv);
  setenv("MERIVOND_SETTLE_WAIT", "0", 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (const char* program : {kCrashmail, kJamnntpd})
    require(fs::exists(program), std::string(program) + " is missing (scripts/install-deps installs it)");
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  // require() ends the benchmark through std::exit, which destroys static
  // objects only: the servers and the directory are static so that a failed
  // step stops the servers and removes the directory too.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  static Cleanup cleanup;
  static std::optional<mvtest::ServerProcess> jamnntpd, serve;
  std::string root = std::string(MV_BUILD_DIR) + "/mvnews-XXXXXX";
  require(mkdtemp(root.data()) != nullptr, "mkdtemp failed");
  cleanup.dir = root;
  fs::create_directory(root + "/packets");
  MailWriter mail;
  for (int p = 0; p < kMessages / kPerPacket; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "/packets/%08X.PKT", p);
    mail.writePacket(root + name, kPerPacket);
  }
  require(mail.textBlocks() < 65535, "the mail needs " + std::to_string(mail.textBlocks()) + " text blocks");
  std::printf("%d messages in %d packets, %.1f MB; %llu Hudson text blocks\n", kMessages,
              kMessages / kPerPacket, static_cast<double>(mail.bytes()) / 1e6,
              static_cast<unsigned long long>(mail.textBlocks()));

  std::string point = root + "/p", jam = root + "/crashmail";
  setUpPoint(point, root + "/packets");
  setUpCrashmail(jam, root + "/packets");
  double merivondToss = tossed("merivond T", point, {MV_MERIVOND, "T"});
  double crashmailToss =
      tossed("crashmail", jam, {kCrashmail, "SETTINGS", jam + "/crashmail.prefs", "TOSS", "NOSECURITY"});
  long jamMessages = static_cast<long>(fs::file_size(jam + "/jam/" + kTag + ".jdx") / 8);
  require(jamMessages == kMessages, "crashmail stored " + std::to_string(jamMessages) + " messages");
  std::printf("toss: merivond T %.0f ms, crashmail %.0f ms\n", merivondToss * 1e3, crashmailToss * 1e3);

  int jamPort = mvtest::freeLoopbackPort();
  jamnntpd.emplace(jam, jamnntpdCommand(jam, jamPort), jamPort, jam + "/jamnntpd.out");
  Served theirs = measureServer("jamnntpd", *jamnntpd, kTag, "XOVER", runs);
  int ourPort = mvtest::freeLoopbackPort();
  serve.emplace(
      point, std::vector<std::string>{MV_MVBASE, "serve", "--listen", "127.0.0.1:" + std::to_string(ourPort)},
      ourPort, root + "/serve.out");
  Served ours = measureServer("mvbase serve", *serve, "news.bench", "OVER", runs,
                              point + "/msgbase/" + mv::kOverviewCacheName);
  report(ours, theirs, runs);
  return 0;
}
