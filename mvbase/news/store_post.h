// A newsreader's post stored in the base or the netmail folder exactly as
// mvbase post and mvbase netmail post store a message (mvbase/echomail_post.h,
// mvbase/netmail_folder.h): same journal, locks, MSGID, REPLY, CHRS, tear and
// origin line, so that merivond S exports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/base_records.h"
#include "common/base_writer.h"
#include "mvbase/news/news_groups.h"
#include "mvbase/news/posted_article.h"
#include "mvbase/point.h"

namespace mv {

// The message a post answers, as the base stores it (names and subject in the
// code page of its text).
struct ReplyTarget {
  unsigned board = 0;   // 0: netmail
  uint16_t number = 0;  // its Hudson message number, or the number of its *.MSG file
  std::string fromName, subject;
  std::string msgid;        // the value of its MSGID kludge, empty for none
  std::string fromAddress;  // netmail: "z:n/f.p" of its sender
};

// The most text one Hudson message holds; the server's article size setting
// is at most this.
inline constexpr size_t kHudsonMessageBytes = size_t{kMaxMessageBlocks} * TextBlock::kCapacity;
static_assert(kMaxPostBytes <= kHudsonMessageBytes);

// Stores the post in its group as mvbase post / netmail post store; the message number.
// Failures throw ToolExit as they do (the server turns them into 441); the
// locks, taken for writing while it stores, are given back however it ends.
// A post is refused, never cut: a name or subject over its field's limit, a
// text over what a Hudson message holds, netmail without an addressee.
uint16_t storeNewsPost(Point& point, const NewsGroup& group, const PostedArticle& post,
                       const ReplyTarget* replied);

}  // namespace mv
