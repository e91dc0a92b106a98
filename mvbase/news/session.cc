/*
 * Serves one client from greeting to farewell. run() reads a line, dispatch() finds its handler in
 * the command table and applies the login rule, and the handler puts its answer into the
 * connection's output, which run() flushes before it reads again. The handlers share the chosen
 * group, the current article and the login state: GROUP or LISTGROUP has to come before commands
 * that work by number, AUTHINFO USER before PASS, and STARTTLS before the login. A ToolExit that
 * reaches dispatch() becomes a 403 answer, or ends the session when part of an answer has gone
 * out.
 */
#include "mvbase/news/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "common/version.h"
#include "mvbase/base_view.h"
#include "mvbase/news/article.h"
#include "mvbase/news/news_base.h"
#include "mvbase/news/news_groups.h"
#include "mvbase/news/news_time.h"
#include "mvbase/news/overview.h"
#include "mvbase/news/posted_article.h"
#include "mvbase/news/store_post.h"
#include "mvbase/news/user_accounts.h"
#include "mvbase/news/wildmat.h"
#include "mvbase/tool_exit.h"
#include "platform/session_processes.h"
#include "platform/utc_time.h"

namespace mv {
namespace {

// A command line holds at most 512 octets, its CR LF included.
constexpr size_t kCommandLineLimit = 512;
// The longest wait after a failed login, in multiples of the first.
constexpr unsigned kLongestLoginWait = 8;

// Changes ASCII letters only, whatever the locale; other octets stay as they are.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// A run of blanks and tabs separates like a single one, so "GROUP  a" gives two words. A line of
// blanks gives none, which dispatch answers with 500.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> result;
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    result.emplace_back(line.substr(start, end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return result;
}

// What a client sent, fit for the log: control characters as "?".
std::string printable(std::string_view text) {
  // Only the first 64 octets are kept. The cast below matters where char is signed: without it the
  // octets of UTF-8 text would count as negative and turn into "?".
  std::string result(text.substr(0, 64));
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return result;
}

// Looks at the form alone, to tell a message-id from a number or range; "<>" is too short to pass.
bool isMessageId(std::string_view text) {
  return text.size() >= 3 && text.front() == '<' && text.back() == '>';
}

// An article number of 1 to 10 digits.
std::optional<uint32_t> articleNumber(std::string_view text) {
  // Ten digits stay far below the limit of 64 bits, so the sum cannot overflow before it is
  // compared: 4294967295 passes, 4294967296 does not. "0" passes too, and the callers deal with
  // it.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Both ends belong to the range. A low above the high is allowed and stands for a range without
// articles.
struct Range {
  uint32_t low = 0, high = 0;
};
// "N", "N-" or "N-M".
std::optional<Range> parseRange(std::string_view text) {
  // Without a dash the whole text is the low number. "5" gives 5 to 5, "5-" gives 5 to UINT32_MAX,
  // "5-3" is accepted as an empty range, and "-5" is refused because its low number is empty.
  size_t dash = text.find('-');
  std::optional<uint32_t> low = articleNumber(text.substr(0, dash));
  if (!low) return std::nullopt;
  if (dash == std::string_view::npos) return Range{*low, *low};
  if (dash + 1 == text.size()) return Range{*low, UINT32_MAX};
  std::optional<uint32_t> high = articleNumber(text.substr(dash + 1));
  if (!high) return std::nullopt;
  return Range{*low, *high};
}

// Each line of `text` (ended by CR LF) with a leading "." doubled.
void appendDotStuffed(std::string& out, std::string_view text) {
  // A line of a single "." ends a multi-line response, so such a line in the text goes out as
  // "..". Lines are cut after the LF, which keeps the CR with its line; a last line without an end
  // is copied as it is.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (text[at] == '.') out += '.';
    out.append(text, at, end - at);
    at = end;
  }
}

// The unfolded value of the first header line `name` in `head`; none when
// there is none.
std::optional<std::string> headerValue(std::string_view head, std::string_view name) {
  // The colon takes part in the comparison, so that "Date" does not match a longer name that
  // begins with it.
  std::string wanted = upper(name) + ":";
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    // On a last line without CR LF this steps past the end of head, which is why each use of `at`
    // is guarded by a comparison with the size.
    at = end + 2;
    if (line.size() < wanted.size() || upper(line.substr(0, wanted.size())) != wanted) continue;
    std::string value(line.substr(wanted.size()));
    // Lines that begin with a blank or tab continue the header. Only their line ends are dropped:
    // "Subject: a", then " b", gives "a b".
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) {
      end = head.find("\r\n", at);
      if (end == std::string_view::npos) end = head.size();
      value.append(head.substr(at, end - at));
      at = end + 2;
    }
    // A header that is there but empty gives an empty string, unlike the nullopt for one that is
    // absent.
    size_t first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
  }
  return std::nullopt;
}

// Sent as it stands, without dot-stuffing: the text brings its own final ".", and no line before
// that may begin with one.
const char kHelpText[] =
    "100 help text follows\r\n"
    "  ARTICLE|HEAD|BODY|STAT [message-id|number]\r\n"
    "  AUTHINFO USER name | AUTHINFO PASS password\r\n"
    "  CAPABILITIES\r\n"
    "  DATE\r\n"
    "  GROUP newsgroup\r\n"
    "  HDR|XHDR header [message-id|range]\r\n"
    "  HELP\r\n"
    "  LAST | NEXT\r\n"
    "  LIST [ACTIVE|NEWSGROUPS [wildmat]|OVERVIEW.FMT|HEADERS]\r\n"
    "  LISTGROUP [newsgroup [range]]\r\n"
    "  MODE READER\r\n"
    "  NEWGROUPS yymmdd hhmmss [GMT]\r\n"
    "  NEWNEWS wildmat yymmdd hhmmss [GMT]\r\n"
    "  OVER|XOVER [message-id|range]\r\n"
    "  POST\r\n"
    "  QUIT\r\n"
    ".\r\n";

// Lives as long as the connection is served and keeps references to the point, the options and the
// connection, which must outlive it. The chosen group is a pointer found in base_.groups(), so
// that list has to stay in place while it is in use.
class Session {
 public:
  Session(Point& point, const ServeOptions& options, Connection& connection, std::string peer,
          unsigned earlierFailures, const TlsCredentials* credentials)
      : point_(point),
        options_(options),
        connection_(connection),
        base_(point, options.prefix),
        peer_(std::move(peer)),
        earlierFailures_(earlierFailures),
        credentials_(credentials) {}

  SessionOutcome run();

 private:
  using Handler = void (Session::*)(const std::vector<std::string>&);
  // The name is in upper case, since dispatch compares it with the upper-cased first word of the
  // line.
  struct CommandSpec {
    const char* name;
    Handler handler;
    bool openWithoutLogin;  // also in a session that must log in first
  };
  static const std::vector<CommandSpec>& commands();

  // The text brings its own separator after the peer, such as ": " or " ended".
  void log(const std::string& line) const {
    std::fprintf(stderr, "session %s%s\n", peer_.c_str(), line.c_str());
  }
  void reply(const std::string& line) { connection_.send(line + "\r\n"); }
  // Sends the part of a long response put together so far.
  bool sendPart() {
    // Set before the flush, so that an answer whose sending failed halfway also counts as begun.
    partSent_ = true;
    return connection_.flush();
  }
  void dispatch(const std::string& line);
  void logNotices();

  // Whether the session may read the group: netmail needs a login.
  bool mayRead(const NewsGroup& group) {
    // Board 0 is the netmail. The refusal is sent here, so a caller just returns on false. With
    // allowRemote, dispatch has asked for the login before this; the test decides in sessions that
    // may read the other groups without one.
    if (group.board != 0 || loggedIn_) return true;
    reply("480 authentication required for the netmail group");
    return false;
  }
  bool needGroup() {
    if (group_ != nullptr) return true;
    reply("412 no newsgroup selected");
    return false;
  }
  // Chooses the group, its first article the current one; the 211 line.
  std::string select(const NewsGroup& g);
  // Calls `each` with the chosen group's numbers in the range, a chunk at a
  // time, each chunk sent before the next is read; `first` (unless nullptr)
  // goes before the first chunk. False when the range holds no article.
  bool forEachChunk(Range range, const char* first,
                    const std::function<void(const std::vector<uint32_t>&)>& each);
  // The article of that Message-ID if the session may read it, else the
  // refusal said.
  std::optional<std::pair<ArticleRef, Article>> readableById(const std::string& messageId);
  // The range of a command's argument, or of the current article without one.
  std::optional<Range> rangeArgument(const std::vector<std::string>& args, size_t index);

  void capabilities(const std::vector<std::string>& args);
  void modeReader(const std::vector<std::string>& args);
  void list(const std::vector<std::string>& args);
  void listActive(const std::string& wildmat);
  void listNewsgroups(const std::string& wildmat);
  void group(const std::vector<std::string>& args);
  void listGroup(const std::vector<std::string>& args);
  void last(const std::vector<std::string>& args);
  void next(const std::vector<std::string>& args);
  // LAST and NEXT take no argument and need a current article.
  bool needCurrent(const std::vector<std::string>& args);
  // Makes `number` the current article and says so; `none` when there is no such article.
  void moveTo(std::optional<uint32_t> number, const char* none);
  // These four differ only in the code they pass on. It is both the number in the reply and the
  // choice of parts in sendArticle: 220 head and body, 221 head, 222 body, 223 neither.
  void article(const std::vector<std::string>& args) { retrieve(args, 220); }
  void head(const std::vector<std::string>& args) { retrieve(args, 221); }
  void body(const std::vector<std::string>& args) { retrieve(args, 222); }
  void stat(const std::vector<std::string>& args) { retrieve(args, 223); }
  void retrieve(const std::vector<std::string>& args, int code);
  void over(const std::vector<std::string>& args);
  void hdr(const std::vector<std::string>& args) { headers(args, "225 headers follow"); }
  void xhdr(const std::vector<std::string>& args) { headers(args, "221 header follows"); }
  void headers(const std::vector<std::string>& args, const char* first);
  void newGroups(const std::vector<std::string>& args);
  void newNews(const std::vector<std::string>& args);
  void date(const std::vector<std::string>& args);
  void help(const std::vector<std::string>&) { connection_.send(kHelpText); }
  // Only marks the end; run() leaves its loop and flushes the 205 line afterwards.
  void quit(const std::vector<std::string>&) {
    reply("205 closing connection");
    quit_ = true;
  }
  void post(const std::vector<std::string>& args);
  void authinfo(const std::vector<std::string>& args);
  void startTls(const std::vector<std::string>& args);
  // Whether AUTHINFO may be used now: on loopback, or encrypted.
  bool loginPossible() const { return !options_.allowRemote || connection_.encrypted(); }

  void sendArticle(const Article& article, uint32_t number, int code);
  void overviewLine(uint32_t number, std::string_view fields);
  // Reads the article of a POST; false when the connection ended meanwhile.
  bool receiveArticle(std::string& article, uint64_t& size);
  void storePost(const std::string& text);
  void failedLogin(const std::string& name);
  // Sends the response so far, then writes the overview lines the command
  // rendered into the cache, so that the client does not wait for it.
  void saveRendered() {
    connection_.flush();
    base_.saveOverviews();
  }

  Point& point_;
  const ServeOptions& options_;
  Connection& connection_;
  NewsBase base_;
  std::string peer_;
  // Lengthens the wait after a failed login, but does not count towards maxLoginFailures.
  unsigned earlierFailures_;
  // Null when the server has no certificate; STARTTLS is then neither listed nor accepted.
  const TlsCredentials* credentials_;
  // Kept until the session ends, because the connection works through this object once it is
  // encrypted.
  std::unique_ptr<TlsSession> tls_;

  const NewsGroup* group_ = nullptr;
  uint32_t current_ = 0;  // the current article, 0 for none
  bool loggedIn_ = false;
  // Kept whole because authinfo needs the blanks that splitting into words would lose.
  std::string line_;  // the command line being served
  std::string user_;  // the name of AUTHINFO USER
  // Failed logins of this session alone; run() returns them.
  unsigned failures_ = 0;
  bool quit_ = false;
  bool partSent_ = false;  // the response being served has been sent in part
  unsigned commands_ = 0, articles_ = 0, posts_ = 0;
};

// The entries marked true are the ones a client may need before it has logged in: to see what is
// offered, to encrypt, to log in or to leave. XOVER is the same handler as OVER.
const std::vector<Session::CommandSpec>& Session::commands() {
  static const std::vector<CommandSpec> kCommands = {
      {"ARTICLE", &Session::article, false}, {"AUTHINFO", &Session::authinfo, true},
      {"BODY", &Session::body, false},       {"CAPABILITIES", &Session::capabilities, true},
      {"DATE", &Session::date, false},       {"GROUP", &Session::group, false},
      {"HDR", &Session::hdr, false},         {"HEAD", &Session::head, false},
      {"HELP", &Session::help, true},        {"LAST", &Session::last, false},
      {"LIST", &Session::list, false},       {"LISTGROUP", &Session::listGroup, false},
      {"MODE", &Session::modeReader, false}, {"NEWGROUPS", &Session::newGroups, false},
      {"NEWNEWS", &Session::newNews, false}, {"NEXT", &Session::next, false},
      {"OVER", &Session::over, false},       {"POST", &Session::post, false},
      {"QUIT", &Session::quit, true},        {"STARTTLS", &Session::startTls, true},
      {"STAT", &Session::stat, false},       {"XHDR", &Session::xhdr, false},
      {"XOVER", &Session::over, false},
  };
  return kCommands;
}

SessionOutcome Session::run() {
  reply("200 Merivond " + std::string(kVersion) + " news server ready, posting allowed after AUTHINFO");
  std::string line;
  const char* ending = "";
  while (!quit_) {
    // Sends what the last command left pending before waiting for the next line. If that fails, no
    // farewell could reach the client either.
    if (!connection_.flush()) break;
    Connection::Read read = connection_.readLine(line, kCommandLineLimit, true);
    if (read.event == Connection::Event::kTerminate) {
      reply("400 server shutting down");
      ending = ", server shutting down";
      break;
    }
    if (read.event == Connection::Event::kIdle) {
      reply("400 idle for too long, closing connection");
      ending = ", idle for too long";
      break;
    }
    if (read.event == Connection::Event::kClosed) break;
    ++commands_;
    // A line that is too long costs one 501 and counts as a command, but the session goes on.
    if (read.event == Connection::Event::kTooLong) reply("501 line too long");
    else dispatch(line);
    logNotices();
    // The request to stop may come while a command is being served. Its answer is kept and the 400
    // follows it; after QUIT the client has had its farewell already.
    if (connection_.terminating() && !quit_) {
      reply("400 server shutting down");
      ending = ", server shutting down";
      break;
    }
  }
  connection_.flush();
  // Comes after the last flush, since nothing can follow the end of TLS. A failed handshake leaves
  // tls_ set, so encrypted() has to be asked as well.
  if (tls_ != nullptr && connection_.encrypted()) tls_->bye();
  log(" ended after " + counted(commands_, "command", "commands") + ", " +
      counted(articles_, "article", "articles") + ", " + counted(posts_, "post", "posts") + ending);
  return {failures_};
}

void Session::dispatch(const std::string& line) {
  line_ = line;
  std::vector<std::string> args = words(line);
  if (args.empty()) {
    reply("500 unknown command");
    return;
  }
  std::string name = upper(args[0]);
  const std::vector<CommandSpec>& specs = commands();
  auto found = std::find_if(specs.begin(), specs.end(), [&](const CommandSpec& s) { return name == s.name; });
  if (found == specs.end()) {
    reply("500 unknown command");
    return;
  }
  // Only a server that allows remote clients demands the login up front. Otherwise post and
  // mayRead ask for it where it is needed. An unknown command gets its 500 before this, logged in
  // or not.
  if (options_.allowRemote && !loggedIn_ && !found->openWithoutLogin) {
    reply("480 authentication required");
    return;
  }
  partSent_ = false;
  try {
    (this->*found->handler)(args);
  } catch (const ToolExit& exit) {
    log(": " + exit.message);
    // Drops the half-built answer, for example a 215 line and some groups, so that the 403 is the
    // first line the client sees. Earlier answers are not lost: run() flushed them before it read
    // this command.
    connection_.pending().clear();
    // A response already begun cannot be taken back: the session ends.
    if (partSent_) quit_ = true;
    else reply("403 the message base cannot be read now: " + exit.message);
  }
}

void Session::logNotices() {
  for (const std::string& notice : base_.takeNotices()) log(": " + notice);
}

// On nullopt the refusal has been sent. A range that was given is returned without a look at the
// group, so the callers still ask needGroup. Without an argument, current article 17 gives 17 to
// 17.
std::optional<Range> Session::rangeArgument(const std::vector<std::string>& args, size_t index) {
  if (args.size() > index) {
    std::optional<Range> range = parseRange(args[index]);
    if (!range) reply("501 syntax error in the range");
    return range;
  }
  if (!needGroup()) return std::nullopt;
  if (current_ == 0) {
    reply("420 no current article selected");
    return std::nullopt;
  }
  return Range{current_, current_};
}

void Session::capabilities(const std::vector<std::string>& args) {
  if (args.size() > 2) {
    reply("501 syntax error");
    return;
  }
  connection_.send(
      "101 capability list follows\r\n"
      "VERSION 2\r\n"
      "READER\r\n"
      "POST\r\n"
      "OVER MSGID\r\n"
      "HDR\r\n"
      "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT HEADERS\r\n"
      "NEWNEWS\r\n");
  // Listed only while authinfo would accept it. With allowRemote it therefore appears once the
  // connection is encrypted, and goes again after the login.
  if (!loggedIn_ && loginPossible()) reply("AUTHINFO USER");
  if (credentials_ != nullptr && !connection_.encrypted() && !loggedIn_) reply("STARTTLS");
  reply("IMPLEMENTATION Merivond mvbase " + std::string(kVersion));
  reply(".");
}

void Session::modeReader(const std::vector<std::string>& args) {
  if (args.size() != 2 || upper(args[1]) != "READER") {
    reply("501 syntax error: MODE READER");
    return;
  }
  reply("200 reader mode, posting allowed after AUTHINFO");
}

void Session::list(const std::vector<std::string>& args) {
  std::string keyword = args.size() > 1 ? upper(args[1]) : "ACTIVE";
  std::string wildmat = args.size() > 2 ? args[2] : "*";
  bool takesWildmat = keyword == "ACTIVE" || keyword == "NEWSGROUPS";
  // The count includes LIST and the keyword: "LIST ACTIVE a.*" has three words and passes, "LIST
  // OVERVIEW.FMT x" is refused. HEADERS may have an argument, which is checked as a wildmat but
  // changes nothing in the answer.
  if (args.size() > (takesWildmat || keyword == "HEADERS" ? 3u : 2u) || !validWildmat(wildmat)) {
    reply("501 syntax error");
    return;
  }
  if (keyword == "ACTIVE") {
    listActive(wildmat);
  } else if (keyword == "NEWSGROUPS") {
    listNewsgroups(wildmat);
  } else if (keyword == "OVERVIEW.FMT") {
    reply("215 order of fields in overview database");
    connection_.send(kOverviewFormat);
  } else if (keyword == "HEADERS") {
    connection_.send("215 headers and metadata items supported\r\n:\r\n:bytes\r\n:lines\r\n.\r\n");
  } else {
    reply("501 unknown LIST keyword");
  }
}

void Session::listActive(const std::string& wildmat) {
  reply("215 list of newsgroups follows");
  for (const NewsGroup& g : base_.groups()) {
    if (!matchesWildmat(wildmat, g.name)) continue;
    // The netmail group is listed without a login too; its articles stay behind mayRead. The high
    // number goes before the low one here, while the 211 line of select has the low one first.
    GroupSummary s = base_.summary(g);
    reply(g.name + " " + std::to_string(s.high) + " " + std::to_string(s.low) + " y");
  }
  reply(".");
}

void Session::listNewsgroups(const std::string& wildmat) {
  reply("215 descriptions follow");
  for (const NewsGroup& g : base_.groups()) {
    if (!matchesWildmat(wildmat, g.name)) continue;
    std::string description = g.board == 0    ? "the point's netmail"
                              : g.tag.empty() ? "board " + std::to_string(g.board)
                                              : "FidoNet area " + g.tag;
    reply(g.name + "\t" + description);
  }
  reply(".");
}

void Session::group(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    reply("501 syntax error: GROUP newsgroup");
    return;
  }
  const NewsGroup* found = findGroup(base_.groups(), args[1]);
  if (found == nullptr) {
    reply("411 no such newsgroup");
    return;
  }
  // The selection changes only after both tests, so a refused GROUP leaves the earlier group and
  // article in place.
  if (mayRead(*found)) reply(select(*found));
}

std::string Session::select(const NewsGroup& g) {
  // Read before the members change: if it throws, the old selection is still whole. In an empty
  // group the current article becomes 0, which later commands answer with 420.
  GroupSummary s = base_.summary(g);
  group_ = &g;
  current_ = s.count == 0 ? 0 : s.low;
  return "211 " + std::to_string(s.count) + " " + std::to_string(s.low) + " " + std::to_string(s.high) + " " +
         g.name;
}

bool Session::forEachChunk(Range range, const char* first,
                           const std::function<void(const std::vector<uint32_t>&)>& each) {
  // Stays false when the range is empty or its low end is above its high end; the caller can then
  // still send an error as its first line.
  bool any = false;
  for (uint32_t from = range.low; from <= range.high;) {
    std::vector<uint32_t> numbers = base_.numbers(*group_, from, range.high);
    if (numbers.empty()) break;
    // Sends the earlier chunks before more are read, so that a long range does not pile up in
    // memory. When the client is gone the rest is not read.
    if (any && !sendPart()) break;
    // Held back until an article is found, because a 2xx line cannot be followed by a 423.
    if (!any && first != nullptr) reply(first);
    any = true;
    each(numbers);
    // Tested before the addition below: with an open range that ends at UINT32_MAX, adding one to
    // that number would wrap to 0 and start over.
    if (numbers.back() >= range.high) break;
    from = numbers.back() + 1;
  }
  return any;
}

std::optional<std::pair<ArticleRef, Article>> Session::readableById(const std::string& messageId) {
  // Needs no chosen group. When mayRead refuses, it has sent the 480 itself, so the result is only
  // emptied and the callers stay silent.
  auto found = base_.articleById(messageId);
  if (!found) reply("430 no article with that message-id");
  else if (!mayRead(*found->first.group)) found.reset();
  return found;
}

void Session::listGroup(const std::vector<std::string>& args) {
  if (args.size() > 3) {
    reply("501 syntax error: LISTGROUP [newsgroup [range]]");
    return;
  }
  const NewsGroup* chosen = group_;
  if (args.size() > 1) {
    chosen = findGroup(base_.groups(), args[1]);
    if (chosen == nullptr) {
      reply("411 no such newsgroup");
      return;
    }
    if (!mayRead(*chosen)) return;
  } else if (!needGroup()) {
    return;
  }
  // Without a range the list holds the whole group. A faulty range is refused before select runs,
  // so the selection stays as it was.
  Range range{1, UINT32_MAX};
  if (args.size() > 2) {
    std::optional<Range> given = parseRange(args[2]);
    if (!given) {
      reply("501 syntax error in the range");
      return;
    }
    range = *given;
  }
  // select has to come first, because forEachChunk reads from the group it sets. The result of
  // forEachChunk is not needed: a list without numbers is a valid answer, not an error.
  reply(select(*chosen) + " list follows");
  forEachChunk(range, nullptr, [&](const std::vector<uint32_t>& numbers) {
    for (uint32_t n : numbers) reply(std::to_string(n));
  });
  reply(".");
}

bool Session::needCurrent(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    reply("501 syntax error");
    return false;
  }
  if (!needGroup()) return false;
  // 0 also stands for a chosen group that was empty, so having a group does not mean having an
  // article.
  if (current_ != 0) return true;
  reply("420 no current article selected");
  return false;
}

void Session::moveTo(std::optional<uint32_t> number, const char* none) {
  // The article itself is read because the reply names its message-id. If it cannot be found, the
  // current article does not move.
  std::optional<Article> found = number ? base_.article(*group_, *number) : std::nullopt;
  if (!found) {
    reply(none);
    return;
  }
  current_ = *number;
  reply("223 " + std::to_string(current_) + " " + found->messageId);
}

void Session::next(const std::vector<std::string>& args) {
  if (!needCurrent(args)) return;
  // Numbers may have gaps: from 5, with 8 and 9 stored, the next is 8. The test for UINT32_MAX
  // keeps the addition from wrapping to 0 and starting at the front of the group.
  std::vector<uint32_t> numbers =
      current_ == UINT32_MAX ? std::vector<uint32_t>{} : base_.numbers(*group_, current_ + 1, UINT32_MAX);
  moveTo(numbers.empty() ? std::nullopt : std::optional<uint32_t>(numbers.front()),
         "421 no next article in this group");
}

void Session::last(const std::vector<std::string>& args) {
  if (!needCurrent(args)) return;
  // The numbers below the current one, a window at a time from the top.
  std::optional<uint32_t> previous;
  // current_ is at least 1 here, so the subtraction cannot wrap. With a chunk of 100 and current
  // article 250 the windows are 150 to 249, 50 to 149 and 1 to 49; the first that holds an article
  // ends the search.
  for (uint32_t high = current_ - 1; high > 0 && !previous;) {
    uint32_t low = high > kNewsChunk ? high - kNewsChunk + 1 : 1;
    // Numbers come in rising order, so the window is read to its end and the last number seen is
    // the nearest one below the current article.
    for (uint32_t from = low; from <= high;) {
      std::vector<uint32_t> chunk = base_.numbers(*group_, from, high);
      if (chunk.empty()) break;
      previous = chunk.back();
      from = chunk.back() + 1;
    }
    high = low - 1;
  }
  moveTo(previous, "422 no previous article in this group");
}

void Session::retrieve(const std::vector<std::string>& args, int code) {
  if (args.size() > 2) {
    reply("501 syntax error");
    return;
  }
  // By message-id no group is needed, the current article stays where it is, and the reply carries
  // 0 as its number.
  if (args.size() == 2 && isMessageId(args[1])) {
    if (auto found = readableById(args[1])) sendArticle(found->second, 0, code);
    return;
  }
  uint32_t number = current_;
  if (args.size() == 2) {
    std::optional<uint32_t> given = articleNumber(args[1]);
    if (!given) {
      reply("501 syntax error: a number or a message-id");
      return;
    }
    number = *given;
  }
  if (!needGroup()) return;
  if (args.size() == 1 && current_ == 0) {
    reply("420 no current article selected");
    return;
  }
  // "0" is a number that articleNumber accepts but no article has, so it gets the 423 without a
  // look into the base.
  std::optional<Article> found = number == 0 ? std::nullopt : base_.article(*group_, number);
  if (!found) {
    reply(args.size() == 1 ? "420 the current article is gone" : "423 no article with that number");
    return;
  }
  // Set only after the article was found, so a wrong number leaves the old position. This holds
  // for STAT too, which moves without sending text.
  current_ = number;
  sendArticle(*found, number, code);
}

void Session::sendArticle(const Article& article, uint32_t number, int code) {
  std::string& out = connection_.pending();
  out += std::to_string(code) + " " + std::to_string(number) + " " + article.messageId + "\r\n";
  // STAT has a reply of one line: no closing "." may follow, and it does not count among the
  // articles sent.
  if (code == 223) return;
  if (code != 222) appendDotStuffed(out, article.head);
  // The empty line that parts head from body is needed only where both are sent.
  if (code == 220) out += "\r\n";
  if (code != 221) appendDotStuffed(out, article.body);
  // Relies on head and body ending in CR LF; otherwise the "." would not stand on a line of its
  // own and the client would go on waiting.
  out += ".\r\n";
  ++articles_;
}

void Session::overviewLine(uint32_t number, std::string_view fields) {
  std::string& out = connection_.pending();
  // No separator is added after the number, so the fields have to begin with their own.
  out += std::to_string(number);
  out += fields;
  out += "\r\n";
}

void Session::over(const std::vector<std::string>& args) {
  if (args.size() > 2) {
    reply("501 syntax error");
    return;
  }
  if (args.size() == 2 && isMessageId(args[1])) {
    if (auto found = readableById(args[1])) {
      reply("224 overview information follows");
      overviewLine(0, overviewFields(found->second));
      reply(".");
    }
    return;
  }
  std::optional<Range> range = rangeArgument(args, 1);
  // A range given as an argument has not been checked against a chosen group yet.
  if (!range || !needGroup()) return;
  bool any =
      forEachChunk(*range, "224 overview information follows", [&](const std::vector<uint32_t>& numbers) {
        for (const Overview& o : base_.overview(*group_, numbers.front(), numbers.back()))
          overviewLine(o.number, o.fields);
      });
  // Nothing has been written in this case, so the error can still be the first line of the answer.
  if (!any) {
    reply(args.size() == 1 ? "420 the current article is gone" : "423 no articles in that range");
    return;
  }
  reply(".");
  saveRendered();
}

void Session::headers(const std::vector<std::string>& args, const char* first) {
  if (args.size() < 2 || args.size() > 3) {
    reply("501 syntax error: HDR header [range|message-id]");
    return;
  }
  // A negative index means that the overview does not hold this header. Its value is then taken
  // from the article's head, at the cost of reading each article.
  int overviewIndex = overviewFieldIndex(args[1]);
  auto value = [&](const Article& a) -> std::string {
    if (overviewIndex >= 0) return std::string(overviewFieldValue(overviewFields(a), overviewIndex));
    // An article without the header still gets a line, with an empty value.
    return overviewValue(headerValue(a.head, args[1]).value_or(""));
  };
  if (args.size() == 3 && isMessageId(args[2])) {
    if (auto found = readableById(args[2])) {
      reply(first);
      reply("0 " + value(found->second));
      reply(".");
    }
    return;
  }
  std::optional<Range> range = rangeArgument(args, 2);
  if (!range || !needGroup()) return;
  // The overview's fields come from its lines, cached or rendered once.
  bool any = forEachChunk(*range, first, [&](const std::vector<uint32_t>& numbers) {
    if (overviewIndex >= 0) {
      for (const Overview& o : base_.overview(*group_, numbers.front(), numbers.back()))
        reply(std::to_string(o.number) + " " + std::string(overviewFieldValue(o.fields, overviewIndex)));
      return;
    }
    // A number whose article cannot be found any more is left out, and the answer goes on.
    for (uint32_t n : numbers)
      if (std::optional<Article> a = base_.article(*group_, n)) reply(std::to_string(n) + " " + value(*a));
  });
  if (!any) {
    reply(args.size() == 2 ? "420 the current article is gone" : "423 no articles in that range");
    return;
  }
  reply(".");
  saveRendered();
}

void Session::newGroups(const std::vector<std::string>& args) {
  // The date is checked although the list below is empty in any case, so that a malformed command
  // still gets its 501.
  if ((args.size() != 3 && args.size() != 4) || !newsDateSeconds(args, 1)) {
    reply("501 syntax error: NEWGROUPS date time [GMT]");
    return;
  }
  // The groups are the areas of the setup, which record no date of creation:
  // none is new, LIST ACTIVE shows them all.
  reply("231 list of new newsgroups follows");
  reply(".");
}

void Session::newNews(const std::vector<std::string>& args) {
  std::optional<int64_t> since;
  // Four words, or five with GMT; the date begins at index 2, after the wildmat. Anything else
  // leaves `since` empty and ends in the 501.
  if ((args.size() == 4 || args.size() == 5) && validWildmat(args[1])) since = newsDateSeconds(args, 2);
  if (!since) {
    reply("501 syntax error: NEWNEWS wildmat date time [GMT]");
    return;
  }
  // Without a login the netmail is left out silently, so that a wildmat such as "*" still works
  // for the other groups.
  std::vector<std::string> ids = base_.newMessageIds(
      [&](const NewsGroup& g) { return (g.board != 0 || loggedIn_) && matchesWildmat(args[1], g.name); },
      *since);
  reply("230 list of new articles follows");
  for (const std::string& id : ids) reply(id);
  reply(".");
}

void Session::date(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    reply("501 syntax error");
    return;
  }
  reply("111 " + newsDateText(utcSecondsNow()));
}

void Session::post(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    reply("501 syntax error: POST takes no argument");
    return;
  }
  if (!loggedIn_) {
    reply("480 authentication required for posting");
    return;
  }
  reply("340 send article to be posted, end with <CR-LF>.<CR-LF>");
  // The client sends its article only after it has seen the 340, so waiting for input with that
  // line unsent would leave both sides waiting.
  if (!connection_.flush()) return;
  std::string article;
  uint64_t size = 0;
  if (!receiveArticle(article, size)) return;
  // Tested after the article was read to its end; refusing earlier would make the rest of its
  // lines be taken for commands.
  if (size > options_.maxArticleBytes) {
    reply("441 article too large (" + std::to_string(size) + " bytes, at most " +
          std::to_string(options_.maxArticleBytes) + ")");
    return;
  }
  storePost(article);
}

bool Session::receiveArticle(std::string& article, uint64_t& size) {
  std::string line;
  for (;;) {
    // A line longer than the whole limit is counted and dropped as it comes.
    Connection::Read read = connection_.readLine(line, options_.maxArticleBytes + 2, false);
    // The stream stands in the middle of an article here, so the session cannot go back to
    // commands and has to end.
    if (read.event == Connection::Event::kIdle) {
      reply("400 idle for too long in the middle of a post, the post is dropped");
      quit_ = true;
      return false;
    }
    if (read.event == Connection::Event::kClosed) {
      quit_ = true;
      return false;
    }
    // The end is tested before the doubled dot is undone: ".." is a text line that becomes ".",
    // not the end of the article.
    if (read.event == Connection::Event::kLine && line == ".") return true;
    std::string_view text = line;
    if (read.event == Connection::Event::kLine && text.starts_with('.')) text.remove_prefix(1);
    // A kept line counts with its CR LF, one that is too long with the length reported for it, so
    // the 441 line can name the full size.
    size += read.event == Connection::Event::kLine ? text.size() + 2 : read.length;
    if (size <= options_.maxArticleBytes) {
      article.append(text);
      article += "\r\n";
    } else {
      // Swapping with an empty string gives the memory back, which clear() need not do. The size
      // only grows, so nothing is stored again: at a limit of 65536, 65530 octets and a line of 10
      // make 65542, and later lines are just counted.
      std::string().swap(article);
    }
  }
}

void Session::storePost(const std::string& text) {
  std::variant<PostedArticle, std::string> parsed = parsePostedArticle(text);
  if (const std::string* refusal = std::get_if<std::string>(&parsed)) {
    reply("441 " + *refusal);
    return;
  }
  const PostedArticle& posted = std::get<PostedArticle>(parsed);
  const NewsGroup* target = findGroup(base_.groups(), posted.newsgroup);
  if (target == nullptr) {
    reply("441 no such newsgroup: " + posted.newsgroup);
    return;
  }
  try {
    std::optional<ReplyTarget> replied;
    // References run from oldest to newest, so the last is the article being answered. If it is
    // not in the base, the post is stored without a reply target.
    if (!posted.references.empty()) replied = base_.replyTarget(posted.references.back());
    storeNewsPost(point_, *target, posted, replied ? &*replied : nullptr);
  } catch (const ToolExit& exit) {
    // storeNewsPost can throw while it holds the lock on the base. The session lives on, so the
    // lock has to be given up here or others would be kept out.
    releaseLock(point_);
    log(": post refused: " + exit.message);
    reply("441 " + exit.message);
    return;
  }
  ++posts_;
  reply("240 article received OK");
}

void Session::authinfo(const std::vector<std::string>& args) {
  // With allowRemote the login has to wait for STARTTLS; otherwise it may go unencrypted.
  if (!loginPossible()) {
    reply("483 encryption required: AUTHINFO is refused on a connection that is not encrypted");
    return;
  }
  if (loggedIn_) {
    reply("502 already authenticated");
    return;
  }
  std::string what = args.size() > 1 ? upper(args[1]) : "";
  // At least three words are required, which the search below depends on: it then always finds a
  // third word to start from.
  if (args.size() < 3 || (what != "USER" && what != "PASS")) {
    reply("501 syntax error: AUTHINFO USER name, AUTHINFO PASS password");
    return;
  }
  // The name or password is the rest of the line: a password may hold blanks.
  size_t at = line_.find_first_not_of(" \t");
  // Each round skips a word and the blanks behind it. For "AUTHINFO PASS my key" the position goes
  // from 0 to 9 to 14, and the value is "my key".
  for (int word = 0; word < 2; ++word) at = line_.find_first_not_of(" \t", line_.find_first_of(" \t", at));
  std::string value = line_.substr(at);
  // The name is not looked up yet, so any name gets the same 381; only PASS shows whether the pair
  // is right.
  if (what == "USER") {
    user_ = value;
    reply("381 password required");
    return;
  }
  if (user_.empty()) {
    reply("482 authentication commands issued out of sequence");
    return;
  }
  if (verifyUser(point_.directory, user_, value)) {
    loggedIn_ = true;
    reply("281 authentication accepted");
    return;
  }
  failedLogin(user_);
}

void Session::startTls(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    reply("501 syntax error: STARTTLS takes no argument");
    return;
  }
  if (credentials_ == nullptr) {
    reply("502 STARTTLS is not offered: the server has no certificate");
    return;
  }
  // Encryption has to come before the login, so a session that is logged in is refused here even
  // if it is not encrypted.
  if (connection_.encrypted() || loggedIn_) {
    reply(loggedIn_ ? "502 STARTTLS after AUTHINFO is refused" : "502 the connection is encrypted already");
    return;
  }
  // Set up before the 382 is promised, so that a failure can still be reported in plain text with
  // a 580.
  tls_ = std::make_unique<TlsSession>(*credentials_, connection_.fd());
  if (!tls_->failure().empty()) {
    // The connection stays as it was, unencrypted.
    log(": TLS refused: " + tls_->failure());
    tls_.reset();
    reply("580 Can not initiate TLS negotiation");
    return;
  }
  reply("382 Continue with TLS negotiation");
  // The 382 has to leave unencrypted before the handshake starts, because the client waits for it
  // to begin its own part.
  if (!connection_.flush()) return;
  std::string failure = tls_->handshake(std::chrono::seconds(options_.idleSeconds));
  // After a failed handshake the two sides no longer agree on what the octets mean, so no reply is
  // sent and the session ends.
  if (!failure.empty()) {
    log(": TLS refused: " + failure);
    quit_ = true;
    return;
  }
  // Only now do reads and writes go through TLS; done earlier, the 382 line would have been
  // encrypted.
  connection_.encrypt(*tls_);
  // What the client was told before counts no more (RFC 4642).
  group_ = nullptr;
  current_ = 0;
}

void Session::failedLogin(const std::string& name) {
  ++failures_;
  log(": login refused for \"" + printable(name) + "\"");
  // failures_ is at least 1 here, so the subtraction cannot wrap, and the cap of 3 keeps the shift
  // at 8 or below. With a delay of 2000 ms the waits are 2, 4, 8, 16 and 16 seconds; with 2
  // earlier failures the first one is 8.
  unsigned step = std::min(failures_ + earlierFailures_ - 1, 3u);
  // The wait comes before the reply, and holds up this session's process only.
  pause(std::chrono::milliseconds(options_.loginDelayMs * std::min(1u << step, kLongestLoginWait)));
  // The next attempt has to begin with AUTHINFO USER again; a PASS alone gets 482.
  user_.clear();
  // Counts this session alone: with the default of 5, the fifth refusal closes the connection.
  if (failures_ >= options_.maxLoginFailures) {
    reply("481 too many failed logins, closing connection");
    quit_ = true;
    return;
  }
  reply("481 authentication failed");
}

}  // namespace

// The session exists only during this call, and its count of failed logins is what remains of it
// for the caller.
SessionOutcome serveSession(Point& point, const ServeOptions& options, Connection& connection,
                            const std::string& peer, unsigned earlierFailures,
                            const TlsCredentials* credentials) {
  Session session(point, options, connection, peer, earlierFailures, credentials);
  return session.run();
}

}  // namespace mv
