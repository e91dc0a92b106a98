#include "mvbase/news/store_post.h"

#include <optional>

#include "common/packet.h"
#include "common/stored_message.h"
#include "mvbase/base_view.h"
#include "mvbase/compose.h"
#include "mvbase/echomail_post.h"
#include "mvbase/message_text.h"
#include "mvbase/netmail_folder.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr size_t kOriginLineLength = 79;  // the most an origin line may hold
constexpr size_t kProductLength = 30;     // the most of the User-Agent's product in the tear line
constexpr char kOriginStart[] = " * Origin: ";

// Gives the point's locks back however the store ends, also when taking them
// failed halfway: a server session goes on after a refused post.
class LocksGivenBack {
 public:
  explicit LocksGivenBack(Point& point) : point_(point) {}
  ~LocksGivenBack() { releaseLock(point_); }
  LocksGivenBack(const LocksGivenBack&) = delete;
  LocksGivenBack& operator=(const LocksGivenBack&) = delete;

 private:
  Point& point_;
};

// The first `n` characters of a UTF-8 text.
std::string utf8Prefix(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t characters = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == n) break;
  return text.substr(0, at);
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The header fields of the message, in code page 437, "?" for a character
// without a form there; a field over its limit is refused.
struct HeaderNames {
  std::string fromName, subject;
};

HeaderNames headerNames(const Point& point, const PostedArticle& post) {
  Cp437Composer cp437;
  return {post.fromName.empty() ? cp437.cutField(operatorName(point.settings), PackedMessage::kNameLength)
                                : cp437.field(post.fromName, PackedMessage::kNameLength, "the From name"),
          cp437.field(post.subject, PackedMessage::kSubjectLength, "the Subject")};
}

// Lines written in UTF-8 as they are stored: in code page 437 when every
// character has a form there, else kept in UTF-8, so that no character of the
// post becomes "?".
struct StoredText {
  std::vector<std::string> lines;
  std::string chrs;
};

StoredText storedText(const std::vector<std::string>& utf8) {
  std::string joined;
  for (const std::string& line : utf8) joined.append(line).append("\n");
  Cp437Composer cp437;
  std::vector<std::string> lines = textLines(cp437.cutField(joined, std::string::npos));
  if (cp437.replaced() != 0) return {utf8, "UTF-8 4"};
  return {lines, "CP437 2"};
}

// The tear line: "--- " and the product of the User-Agent (its first word),
// else the settings' tear line.
std::string tearLine(const Point& point, const PostedArticle& post) {
  std::string product = post.userAgent.substr(0, post.userAgent.find(' '));
  return "--- " + (product.empty() ? point.settings.tearLine : utf8Prefix(product, kProductLength));
}

// The origin line of the Organization, else of the settings' origin, its text
// shortened to what the line holds.
std::string originLine(const Point& point, const PostedArticle& post, const AddressEntry& entry) {
  std::string address = " (" + entry.OriginText + ")";
  size_t room = kOriginLineLength - std::min(kOriginLineLength, sizeof kOriginStart - 1 + address.size());
  std::string text = post.organization.empty() ? point.settings.origin : post.organization;
  return kOriginStart + withoutTrailingBlanks(utf8Prefix(text, room)) + address;
}

[[noreturn]] void tooLarge(size_t bytes) {
  usageError("the text is too large for a message of the base: " + std::to_string(bytes) + " bytes, " +
             std::to_string(kHudsonMessageBytes) + " at most");
}

// The answered message when it is the one the post was written to, in the
// post's board, under the lock taken for writing: a pack may have given its
// number to another message meanwhile, which is not linked.
std::optional<FoundMessage> answeredInBoard(const Point& point, unsigned board, const ReplyTarget* replied) {
  if (!replied || replied->board != board) return std::nullopt;
  std::optional<FoundMessage> found = findMessage(point.base, replied->number);
  if (!found || found->header.board != board || found->header.whoFrom != replied->fromName ||
      found->header.subject != replied->subject)
    return std::nullopt;
  return found;
}

// The message as mvbase post makes it up. The tear and origin line are
// converted with the text, so that they are in the set the CHRS kludge names.
EchomailPost echomailPost(const Point& point, unsigned board, const PostedArticle& article,
                          const ReplyTarget* replied) {
  HeaderNames names = headerNames(point, article);
  EchomailPost post;
  post.board = board;
  post.fromName = names.fromName;
  post.subject = names.subject;
  post.toName = replied && !replied->fromName.empty() ? replied->fromName : "All";
  if (replied) post.replyMsgid = replied->msgid;
  std::vector<std::string> lines = article.lines;
  lines.push_back(tearLine(point, article));
  lines.push_back(originLine(point, article, entryOfBoard(point.config, board)));
  StoredText text = storedText(lines);
  post.originLine = text.lines.back();
  text.lines.pop_back();
  post.tearLine = text.lines.back();
  text.lines.pop_back();
  post.lines = std::move(text.lines);
  post.chrs = text.chrs;
  return post;
}

uint16_t storeEchomailPost(Point& point, const NewsGroup& group, const PostedArticle& article,
                           const ReplyTarget* replied) {
  if (!point.config.area(group.board))
    runtimeError("board " + std::to_string(group.board) + " is in no area of the setup");
  EchomailPost post = echomailPost(point, group.board, article, replied);
  size_t bytes = echomailText(post, entryOfBoard(point.config, group.board).OriginText, 0).size();
  if (textBlocksFor(bytes) > kMaxMessageBlocks) tooLarge(bytes);

  LocksGivenBack locks(point);
  openPoint(point, BaseUse::kWrite);
  std::optional<FoundMessage> answered = answeredInBoard(point, group.board, replied);
  if (answered) post.answered = answered->header.messageNumber;
  StoredEchomail stored = storeEchomail(point, post);
  finishEchomail(point, stored, answered ? &*answered : nullptr);
  return stored.header.messageNumber;
}

// The addressee of a netmail post: the text's To: line, taken out of it, else
// the sender of the netmail answered.
void addressNetmail(OutgoingNetmail& m, PostedArticle& article, const ReplyTarget* replied) {
  std::optional<NetAddress> to;
  if (takeNetmailAddressee(article)) {
    to = parseNetmailAddress(article.toAddress);
    m.toName = Cp437Composer().field(article.toName, PackedMessage::kNameLength, "the name of the To: line");
  } else if (replied) {
    to = parseNetmailAddress(replied->fromAddress);
    m.toName = replied->fromName;
  }
  if (!to) usageError("netmail needs an addressee: begin the text with a line To: Name, zone:net/node");
  if (article.lines.empty()) usageError("the article has no text");
  m.to = *to;
}

uint16_t storeNetmailPost(Point& point, PostedArticle article, const ReplyTarget* replied) {
  requireNetmailFolder(point);
  OutgoingNetmail m;
  addressNetmail(m, article, replied);
  m.from = ownAddressFor(point.config, m.to);
  HeaderNames names = headerNames(point, article);
  m.fromName = names.fromName;
  m.subject = names.subject;
  if (replied && replied->board == 0) m.replyTo = replied->number;
  if (replied) m.replyMsgid = replied->msgid;
  StoredText text = storedText(article.lines);
  m.lines = std::move(text.lines);
  m.chrs = text.chrs;
  size_t bytes = 0;
  for (const std::string& line : m.lines) bytes += line.size() + 1;
  if (bytes > kHudsonMessageBytes) tooLarge(bytes);

  LocksGivenBack locks(point);
  openNetmailFolder(point, BaseUse::kWrite);
  uint16_t number = storeOutgoingNetmail(point, m);
  if (m.replyTo != 0) {
    StoredMessage answered;
    answered.fromUserName = replied->fromName;
    answered.subject = replied->subject;
    linkNetmailReply(resolveName(point.config.NetmailPath, storedMessageName(m.replyTo)), answered, number);
  }
  return number;
}

}  // namespace

uint16_t storeNewsPost(Point& point, const NewsGroup& group, const PostedArticle& post,
                       const ReplyTarget* replied) {
  return group.board == 0 ? storeNetmailPost(point, post, replied)
                          : storeEchomailPost(point, group, post, replied);
}

}  // namespace mv
