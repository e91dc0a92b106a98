// A stored message as a newsreader gets it: the article's header lines and
// body (RFC 5536, MIME in UTF-8, format=flowed where lines are long), the
// overview fields, and the Message-ID, Date and author's address that the
// article is made from. Pure functions: the caller reads the base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/config_record.h"

namespace mv {

// A stored message as it is rendered.
struct ArticleInput {
  std::string groupName;
  uint32_t number = 0;
  std::string fromName, toName, subject;  // as stored (code page of the text)
  std::string date;                       // RFC 5322 date, made by articleDate()
  std::string text;                       // the stored text, as stored
  std::string messageId;                  // "<...>", see messageIdFromKludge()
  std::vector<std::string> references;    // parents' Message-IDs, oldest first
  std::string fromAddress;                // "2:250/12.7" of the author (see fromAddressOf)
  std::string toAddress;                  // netmail only: it makes the article a netmail one
  std::string host;                       // the server's name in Path and Xref, e.g. "p7.f12.n250.z2.fidonet"
};

struct Article {
  std::string head;  // header lines, each ended by CRLF, without the blank line
  std::string body;  // body lines, each ended by CRLF, not dot-stuffed
  // overview fields: the header values, unfolded
  std::string subject, from, date, messageId, references;
  std::string xref;    // the Xref header's value, "host group:number"
  uint32_t bytes = 0;  // head + CRLF + body octets
  uint32_t lines = 0;  // body lines
};

// Header lines in the order Path, From, Newsgroups, Subject, Date, Message-ID,
// References, Organization (the origin line's text), MIME-Version,
// Content-Type, Content-Transfer-Encoding, X-FTN-To, one X-FTN-NAME for each
// kludge (X-FTN-Kludge for one without a plain name), X-FTN-SEEN-BY and
// X-FTN-PATH for each of those lines, Xref. Every header line is printable
// ASCII, folded at blanks to 78 characters where it can be. The body is the
// text without its control lines, in UTF-8 from the text's character set.
Article renderArticle(const ArticleInput& in);

// The Message-ID a MSGID (or REPLY) kludge's value gives: "ADDR SERIAL" with
// ADDR [zone:]net/node[.point][@domain] and SERIAL of 1-8 hex digits gives
// "<serial@pP.fF.nN.zZ.domain>" (no "pP." for point 0, no "zZ." without a zone
// or for zone 0, "fidonet" without a domain); any other value
// "<m.HASH@msgid.fidonet>" with HASH the FNV-1a of the trimmed value. `dupeSuffix` (".d7" or empty) goes
// before the "@".
std::string messageIdFromKludge(std::string_view msgidOrReplyValue, std::string_view dupeSuffix);
// "<h.HASH@board-B.merivond>" for a message without a MSGID, "@netmail.merivond"
// for board 0; `hash16` as hashHex() gives it.
std::string messageIdWithoutMsgid(std::string_view hash16, unsigned board, std::string_view dupeSuffix);
// The 16 lower-case hex digits of a hash.
std::string hashHex(uint64_t hash);

// "Mon, 21 Dec 2026 13:45:00 +0100" from the stored date and time and the text's
// TZUTC kludge ("0100", "-0500", "+0100"); the local zone at that time when the
// kludge is missing or cannot be read. Two-digit years from 80 on are 19xx,
// below 80 20xx. A Hudson date whose time cannot be read is taken at 00:00; a
// date that cannot be read at all is kUnknownArticleDate.
std::string articleDate(std::string_view postDate, std::string_view postTime, std::string_view tzutc);
// The same from a stored netmail message's date text ("05 Mar 91  21:14:09").
std::string articleDateFromFido(std::string_view fidoDateTime, std::string_view tzutc);
// The date of a message whose date cannot be read: the start of what a
// two-digit FidoNet year can say, fixed so that the article keeps it.
inline constexpr char kUnknownArticleDate[] = "Tue, 01 Jan 1980 00:00:00 +0000";

// The host name of an address, as in From and Message-IDs: 2:250/12.7 gives
// "p7.f12.n250.z2.fidonet", 3250/7 (zone 0) "f7.n3250.fidonet" (the server's
// name in Path and Xref).
std::string ftnHostName(const NetAddress& address);

// The author's address: the origin line's, else the MSGID's, else `fallback`;
// each [zone:]net/node[.point][@domain]. An origin address without a zone
// gives way to the MSGID's when that one has a zone and the same net, node
// and point.
std::string fromAddressOf(const std::vector<std::string>& lines, const std::string& fallback);

}  // namespace mv
