/*
 * Turns the argument list into one Command, guided by a table of each command's words, options,
 * flags and argument counts. parseCommandLine takes -C, lets findSpec match the command words,
 * sorts the rest into values, flags and plain arguments, and passes these to takeOptions, then the
 * Command to requireOptions. The argument count must be checked before takeOptions, which reads
 * plain[0] untested for commands that need an argument. A bad command line does not return to the
 * caller but ends in usageError.
 */
#include "mvbase/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>

#include "mvbase/news/store_post.h"
#include "mvbase/tool_exit.h"

namespace mv {

const char kUsageLine[] =
    "usage: mvbase [-C DIR] areas|list|read|post|netmail list|netmail read|netmail post|"
    "areafix list|areafix query|areafix add|areafix remove|check|rebuild|pack|"
    "user add|user remove|user list|serve ... "
    "(mvbase --help)";

const char kHelpText[] =
    "mvbase: read, write and keep the message base of a Merivond point\n"
    "\n"
    "  mvbase [-C DIR] areas [--unknown]\n"
    "  mvbase [-C DIR] list [AREA] [--outgoing] [--new]\n"
    "  mvbase [-C DIR] read NUMBER [--kludges]\n"
    "  mvbase [-C DIR] post --area TAG --to NAME --subject TEXT [--from NAME] [--origin TEXT] [FILE]\n"
    "  mvbase [-C DIR] post --reply NUMBER [--area TAG] [--to NAME] [--subject TEXT] ... [FILE]\n"
    "  mvbase [-C DIR] netmail list\n"
    "  mvbase [-C DIR] netmail read NUMBER [--kludges]\n"
    "  mvbase [-C DIR] netmail post --address Z:N/F[.P] --to NAME --subject TEXT [--from NAME] [FILE]\n"
    "  mvbase [-C DIR] netmail post --reply NUMBER [--address Z:N/F[.P]] [--to NAME] ... [FILE]\n"
    "  mvbase [-C DIR] areafix list|query|add TAG...|remove TAG...\n"
    "  mvbase [-C DIR] check\n"
    "  mvbase [-C DIR] rebuild\n"
    "  mvbase [-C DIR] pack [--keep N] [--max-age DAYS]\n"
    "  mvbase [-C DIR] user add NAME|remove NAME|list\n"
    "  mvbase [-C DIR] serve [--listen HOST:PORT] [--allow-remote] [--prefix PREFIX]\n"
    "                        [--max-sessions N] [--idle-time SECONDS] [--max-article BYTES]\n"
    "                        [--login-delay MS] [--tls-cert FILE --tls-key FILE]\n"
    "\n"
    "DIR is the point directory with the configured mvconfig (default: the current\n"
    "directory); the message base, the netmail folder, the areas and the addresses\n"
    "come from its record, the operator's name, the origin and tear line of posts\n"
    "and the AreaFix robot from DIR/merivond.conf (man merivond.conf). AREA is an\n"
    "area tag or a board number.\n"
    "\n"
    "  areas    the boards in use: board, tag, route, messages, highest number;\n"
    "           --unknown: the tags of unknown areas in the default area\n"
    "  list     the messages (of one area): number, area, date, from, to, subject,\n"
    "           marks; --outgoing: what the next merivond S exports; --new: what\n"
    "           is unread\n"
    "  read     one message, its text in UTF-8, marked read; --kludges shows the\n"
    "           kludge, SEEN-BY and PATH lines too\n"
    "  post     stores a new message (text from FILE, standard input or, on a\n"
    "           terminal, $VISUAL or $EDITOR; UTF-8) for merivond S to export;\n"
    "           --reply N answers message N\n"
    "  netmail  the same for the netmail folder's *.msg files\n"
    "  areafix  writes a request to the boss's AreaFix for merivond S to send: the\n"
    "           list of its areas, those connected, connect or disconnect areas\n"
    "  check    reports every broken rule of the base, a line each\n"
    "  rebuild  repairs what check finds, from the headers\n"
    "  pack     drops deleted messages (and with --keep N all but the newest N of\n"
    "           each board, with --max-age DAYS those older than DAYS), compacts\n"
    "           the text and renumbers from 1\n"
    "  user     the accounts that newsreaders log in with: add NAME (or give it\n"
    "           a new password; typed twice on a terminal, else the first line of\n"
    "           standard input), remove NAME, list the names\n"
    "  serve    serves the areas and the netmail folder to newsreaders (NNTP), on\n"
    "           127.0.0.1:1119 unless --listen says otherwise; runs until SIGTERM\n"
    "\n"
    "Exit codes: 0 done, 1 check found problems or a post cancelled, 2 bad command\n"
    "line, 88 failure during the run, 99 configuration problem. See man mvbase.\n";

namespace {

// What a command takes besides its words: options with a value, flags, and
// how many plain arguments.
struct CommandSpec {
  // One or two words that must follow each other directly. No entry's words may begin another
  // entry's, or the earlier row would take both commands.
  std::vector<std::string> words;
  CommandKind kind;
  // Names with their dashes; the value may follow as "--keep=5" or "--keep 5".
  std::vector<std::string> valueOptions;
  // Compared with the whole argument, so "--new=1" is refused as an unknown option.
  std::vector<std::string> flags;
  // Both bounds are inclusive and count only what is neither an option nor an option's value.
  size_t minArguments;
  size_t maxArguments;
};

// No argument list gets this long, so the upper bound never refuses one.
constexpr size_t kAnyNumber = SIZE_MAX;

const std::vector<CommandSpec>& commandSpecs() {
  // Static because findSpec hands out a reference into the table that is used after it returns. A
  // new command needs a row here, its fields filled in takeOptions and, if it has obligatory
  // options, a test in requireOptions.
  static const std::vector<CommandSpec> kSpecs = {
      {{"areas"}, CommandKind::kAreas, {}, {"--unknown"}, 0, 0},
      {{"list"}, CommandKind::kList, {}, {"--outgoing", "--new"}, 0, 1},
      {{"read"}, CommandKind::kRead, {}, {"--kludges"}, 1, 1},
      {{"post"},
       CommandKind::kPost,
       {"--area", "--to", "--subject", "--from", "--origin", "--reply"},
       {},
       0,
       1},
      {{"netmail", "list"}, CommandKind::kNetmailList, {}, {}, 0, 0},
      {{"netmail", "read"}, CommandKind::kNetmailRead, {}, {"--kludges"}, 1, 1},
      {{"netmail", "post"},
       CommandKind::kNetmailPost,
       {"--address", "--to", "--subject", "--from", "--reply"},
       {},
       0,
       1},
      {{"areafix", "list"}, CommandKind::kAreafixList, {}, {}, 0, 0},
      {{"areafix", "query"}, CommandKind::kAreafixQuery, {}, {}, 0, 0},
      {{"areafix", "add"}, CommandKind::kAreafixAdd, {}, {}, 1, kAnyNumber},
      {{"areafix", "remove"}, CommandKind::kAreafixRemove, {}, {}, 1, kAnyNumber},
      {{"check"}, CommandKind::kCheck, {}, {}, 0, 0},
      {{"rebuild"}, CommandKind::kRebuild, {}, {}, 0, 0},
      {{"pack"}, CommandKind::kPack, {"--keep", "--max-age"}, {}, 0, 0},
      {{"user", "add"}, CommandKind::kUserAdd, {}, {}, 1, 1},
      {{"user", "remove"}, CommandKind::kUserRemove, {}, {}, 1, 1},
      {{"user", "list"}, CommandKind::kUserList, {}, {}, 0, 0},
      {{"serve"},
       CommandKind::kServe,
       {"--listen", "--prefix", "--max-sessions", "--idle-time", "--max-article", "--login-delay",
        "--tls-cert", "--tls-key"},
       {"--allow-remote"},
       0,
       0},
  };
  return kSpecs;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A decimal number low..high, else a usage error naming `what`.
uint32_t numberArgument(const std::string& text, uint32_t low, uint32_t high, const std::string& what) {
  char* end = nullptr;
  // strtoul would accept "-1" and wrap it to a huge value, so a minus sign is kept away from it.
  // In that case, and for empty text, `end` stays null; that is what refuses them where `low` is 0
  // and the value 0 would pass.
  unsigned long value = text.empty() || text[0] == '-' ? 0 : std::strtoul(text.c_str(), &end, 10);
  // Text after the digits, as in "12x", leaves `end` short of the terminator. A number too large
  // for strtoul comes back as ULONG_MAX and fails the upper bound.
  if (end == nullptr || *end != '\0' || value < low || value > high)
    usageError(what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not \"" + text + "\"");
  return static_cast<uint32_t>(value);
}

uint16_t messageNumber(const std::string& text) {
  // The bound 65535 is what makes the cast to 16 bits lossless; 0 is refused.
  return static_cast<uint16_t>(numberArgument(text, 1, 65535, "A message number"));
}

// Moves `at` past the matched words, so the caller goes on with the first option or argument. For
// "netmail read 7" with `at` 0, it returns with `at` 2.
const CommandSpec& findSpec(const std::vector<std::string>& arguments, size_t& at) {
  for (const CommandSpec& spec : commandSpecs()) {
    // Must come before the comparison, which would otherwise read past the end of the arguments
    // for a two-word command.
    if (arguments.size() - at < spec.words.size()) continue;
    if (std::equal(spec.words.begin(), spec.words.end(), arguments.begin() + static_cast<long>(at))) {
      at += spec.words.size();
      return spec;
    }
  }
  if (at == arguments.size()) usageError("no command given");
  // For the command groups the second word is shown too: "netmail lost" is reported whole, while a
  // bare "netmail" is reported alone.
  usageError("unknown command \"" + arguments[at] +
             ((arguments[at] == "netmail" || arguments[at] == "areafix" || arguments[at] == "user") &&
                      at + 1 < arguments.size()
                  ? " " + arguments[at + 1] + "\""
                  : "\""));
}

// The options of serve.
void takeServeOptions(ServeOptions& serve,
                      const std::function<std::optional<std::string>(const char*)>& value,
                      const std::vector<std::string>& flags) {
  // Without --listen the address that ServeOptions starts with stays in force; the numbers below
  // keep their defaults in the same way.
  if (auto listen = value("--listen"); listen && !parseListenAddress(*listen, serve))
    usageError("--listen needs HOST:PORT (an IPv6 address in brackets), not \"" + *listen + "\"");
  serve.allowRemote = contains(flags, "--allow-remote");
  serve.prefix = value("--prefix").value_or("");
  if (auto n = value("--max-sessions")) serve.maxSessions = numberArgument(*n, 1, 10000, "--max-sessions");
  if (auto s = value("--idle-time")) serve.idleSeconds = numberArgument(*s, 1, 86400, "--idle-time");
  if (auto b = value("--max-article"))
    serve.maxArticleBytes = numberArgument(*b, 1024, kHudsonMessageBytes, "--max-article");
  if (auto ms = value("--login-delay")) serve.loginDelayMs = numberArgument(*ms, 0, 60000, "--login-delay");
  serve.tlsCertificate = value("--tls-cert").value_or("");
  serve.tlsKey = value("--tls-key").value_or("");
  // True when exactly one of the two is empty. An empty value such as "--tls-key=" counts as not
  // given.
  if (serve.tlsCertificate.empty() != serve.tlsKey.empty())
    usageError("--tls-cert and --tls-key go together");
}

// Fills the command's fields from what its options and arguments gave.
void takeOptions(Command& command, const std::map<std::string, std::string>& values,
                 const std::vector<std::string>& flags, const std::vector<std::string>& plain) {
  // Keeps an option that was not given (nullopt) apart from one given with an empty value:
  // "--origin=" yields an empty string. For area and address value_or drops that difference.
  auto value = [&](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
  // No test of the command is needed here: parseCommandLine has refused options outside the
  // command's row, so those are simply not found and their fields stay empty or false.
  command.unknown = contains(flags, "--unknown");
  command.outgoing = contains(flags, "--outgoing");
  command.unread = contains(flags, "--new");
  command.kludges = contains(flags, "--kludges");
  command.to = value("--to");
  command.subject = value("--subject");
  command.from = value("--from");
  command.origin = value("--origin");
  command.area = value("--area").value_or("");
  command.address = value("--address").value_or("");
  if (auto reply = value("--reply")) command.reply = messageNumber(*reply);
  // 0 is a valid value for both limits of pack, so only the empty optional means that no limit was
  // given.
  if (auto keep = value("--keep")) command.keep = numberArgument(*keep, 0, 65535, "--keep");
  if (auto days = value("--max-age")) command.maxAge = numberArgument(*days, 0, 36500, "--max-age");
  if (command.kind == CommandKind::kServe) takeServeOptions(command.serve, value, flags);
  switch (command.kind) {
    case CommandKind::kList:
      // list shares the field with post's --area; it stays empty when no area was named.
      if (!plain.empty()) command.area = plain[0];
      break;
    case CommandKind::kRead:
    // plain[0] exists because the table demands exactly one argument for both commands, as it does
    // for user add and user remove below.
    case CommandKind::kNetmailRead: command.number = messageNumber(plain[0]); break;
    case CommandKind::kPost:
    case CommandKind::kNetmailPost:
      if (!plain.empty()) command.file = plain[0];
      break;
    case CommandKind::kAreafixAdd:
    case CommandKind::kAreafixRemove: command.tags = plain; break;
    case CommandKind::kUserAdd:
    case CommandKind::kUserRemove: command.user = plain[0]; break;
    // The remaining commands allow no plain arguments in the table, so none is dropped here.
    default: break;
  }
}

// The options each command cannot do without.
void requireOptions(const Command& command) {
  if (command.kind == CommandKind::kPost) {
    // A reply may leave out all three. The area is tested for emptiness and the others for
    // presence, so "--area=" is refused here while "--subject=" passes.
    if (command.area.empty() && !command.reply) usageError("post needs --area TAG (or --reply NUMBER)");
    if (!command.reply && !command.to) usageError("post needs --to NAME (or --reply NUMBER)");
    if (!command.reply && !command.subject) usageError("post needs --subject TEXT (or --reply NUMBER)");
  }
  if (command.kind == CommandKind::kNetmailPost) {
    if (command.reply) return;
    if (command.address.empty()) usageError("netmail post needs --address Z:N/F[.P] (or --reply NUMBER)");
    if (!command.to) usageError("netmail post needs --to NAME (or --reply NUMBER)");
    if (!command.subject) usageError("netmail post needs --subject TEXT (or --reply NUMBER)");
  }
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& arguments) {
  Command command;
  // Comes before all checks, so help is shown even for a faulty command line, and also when
  // "--help" stands where an option's value would. The untouched Command already has the kind
  // kHelp.
  if (contains(arguments, "--help")) return command;
  size_t at = 0;
  // -C is known only ahead of the command; later it is an unknown option. With "-C /point check",
  // `at` is 1 when the directory is tested for and 2 when findSpec starts.
  if (at < arguments.size() && arguments[at] == "-C") {
    if (++at == arguments.size()) usageError("-C needs a directory");
    command.pointDirectory = arguments[at++];
  }
  const CommandSpec& spec = findSpec(arguments, at);
  command.kind = spec.kind;
  std::map<std::string, std::string> values;
  std::vector<std::string> flags, plain;
  for (; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // Splits at the first "=", so "--to=a=b" gives the value "a=b". Without one, find returns npos
    // and substr takes the whole argument as the name.
    size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    if (argument.starts_with("--") && contains(spec.valueOptions, name)) {
      if (equals != std::string::npos) {
        // An option given twice keeps its last value, in either spelling.
        values[name] = argument.substr(equals + 1);
      } else {
        if (at + 1 == arguments.size()) usageError(name + " needs a value");
        // The next argument is taken as it is, even with a leading dash, and the loop then steps
        // past it: "--subject -5" gives the subject "-5".
        values[name] = arguments[++at];
      }
    } else if (contains(spec.flags, argument)) {
      flags.push_back(argument);
    } else if (argument.size() > 1 && argument[0] == '-') {
      usageError("unknown option \"" + argument + "\"");
    } else {
      // A lone "-" also ends up here, while anything longer with a leading dash was refused above;
      // a file called "-notes" has to be given as "./-notes".
      plain.push_back(argument);
    }
  }
  // "read" alone has too few arguments and "read 5 6" too many.
  if (plain.size() < spec.minArguments || plain.size() > spec.maxArguments)
    usageError(plain.size() < spec.minArguments ? "an argument is missing" : "too many arguments");
  takeOptions(command, values, flags, plain);
  requireOptions(command);
  return command;
}

}  // namespace mv
