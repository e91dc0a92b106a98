// An article that a newsreader posts, taken apart into what a FidoNet message
// is made of: its one group, author, subject, references, the program and
// organization it names, and its text in UTF-8 (MIME and format=flowed undone).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/config_record.h"

namespace mv {

// The article size setting's default: the most octets a posted article may
// have, far below what a Hudson message holds (the server checks the
// setting; storeNewsPost refuses what the base cannot hold).
inline constexpr size_t kMaxPostBytes = 65536;

// An article a newsreader posts, taken apart: headers unfolded, MIME decoded.
struct PostedArticle {
  std::string newsgroup;                // the one group
  std::string fromName;                 // display name of From (RFC 2047 decoded, UTF-8)
  std::string subject;                  // UTF-8
  std::string toName;                   // netmail: from the "To:" first body line, else empty
  std::string toAddress;                // netmail: "2:250/12" from that line, else empty
  std::vector<std::string> references;  // the Message-IDs of References, "<...>" each, oldest first
  std::string userAgent, organization;  // UTF-8
  std::vector<std::string> lines;       // body in UTF-8, lines without line ends (flowed text joined)
};

// Parses the dot-unstuffed article; on refusal the reason for the 441 line.
std::variant<PostedArticle, std::string> parsePostedArticle(std::string_view article);

// For a post to netmail: a first text line "To: Name, zone:net/node[.point]"
// is taken out of the text (with one empty line after it) into toName and
// toAddress. False, the post unchanged, when the text does not begin so.
bool takeNetmailAddressee(PostedArticle& post);

// "zone:net/node" or "zone:net/node.point" as an address (zone 1 and up);
// nullopt for any other text.
std::optional<NetAddress> parseNetmailAddress(std::string_view text);

}  // namespace mv
