// What a news session reads of the point: its groups, their article numbers
// and the articles rendered from the base and the netmail folder. Each call
// takes the run lock shared and the base's lock for reading, waiting while a
// toss or a scan holds them, brings the article map up to date when the base,
// the folder or the map file changed since the last call, answers, and gives the locks back
// before the session writes a byte to its client. Long answers come in chunks
// of at most kNewsChunk articles, the caller asking again after the last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mvbase/news/article.h"
#include "mvbase/news/article_map.h"
#include "mvbase/news/news_groups.h"
#include "mvbase/news/overview.h"
#include "mvbase/news/overview_cache.h"
#include "mvbase/news/store_post.h"
#include "mvbase/point.h"
#include "platform/files.h"

namespace mv {

inline constexpr uint32_t kNewsChunk = 500;
// The most bytes of rendered overview lines that wait in a session for their
// save, so that a session's memory stays small however large the group.
inline constexpr size_t kOverviewsWaiting = 4 << 20;

// RFC 3977 GROUP figures: low = high + 1 and count 0 when the group is empty.
struct GroupSummary {
  uint32_t count = 0, low = 0, high = 0;
};
struct ArticleRef {
  const NewsGroup* group;
  uint32_t number;
};

class NewsBase {
 public:
  // `point` loaded, not locked.
  NewsBase(Point& point, std::string prefix);
  const std::vector<NewsGroup>& groups() const { return groups_; }

  GroupSummary summary(const NewsGroup& g);
  // The group's article numbers from `low` to `high`, at most kNewsChunk.
  std::vector<uint32_t> numbers(const NewsGroup& g, uint32_t low, uint32_t high);
  std::optional<Article> article(const NewsGroup& g, uint32_t number);
  std::optional<std::pair<ArticleRef, Article>> articleById(std::string_view messageId);
  // Overview of up to kNewsChunk articles from `low` to `high`: each line from
  // the overview cache when it still fits the message, else rendered and kept
  // for saveOverviews (saved at once when more than kOverviewsWaiting bytes of
  // them wait).
  std::vector<Overview> overview(const NewsGroup& g, uint32_t low, uint32_t high);
  // Writes the overview lines rendered since the last save into the cache,
  // under the lock of the map's writers; nothing when none were. A failure
  // only costs renders later: it becomes a notice.
  void saveOverviews();
  // The Message-IDs of the articles of all groups (or those `matches`
  // accepts) that the map first held at or after `since` (seconds, UTC).
  std::vector<std::string> newMessageIds(const std::function<bool(const NewsGroup&)>& matches, int64_t since);
  // The message a post answers, by its Message-ID; nullopt when none.
  std::optional<ReplyTarget> replyTarget(std::string_view messageId);

  // The lines the session should log (the map made anew, ...), taken out.
  std::vector<std::string> takeNotices();

 private:
  class Reading;
  // What the map was last synced against; another session's new map too.
  struct Stamps {
    std::optional<FileStamp> header, info, folder, map;
    bool operator==(const Stamps&) const = default;
  };

  void syncMap();
  Stamps stamps() const;
  // The bytes of merivond-news.stm for these stamps.
  static std::string stampBytes(const Stamps& stamps);
  // Keeps the stamps that the map was synced against for later sessions, when
  // the base's files have stood unchanged long enough.
  void keepStamps(const Stamps& synced) const;
  const NewsGroup* groupOfBoard(unsigned board) const;

  Point& point_;
  std::vector<NewsGroup> groups_;
  ArticleMap map_;
  std::optional<Stamps> synced_;
  std::vector<std::string> notices_;
  OverviewCache overviews_;
};

// The Message-ID of a stored message as the map hashes it: without the dupe
// suffix. `board` is 0 for netmail; the fields are from, to, subject, date and
// time as stored (a netmail file's one date field stands for both).
std::string baseMessageId(unsigned board, const std::vector<std::string>& lines,
                          const std::vector<std::string_view>& fields, std::string_view text);

}  // namespace mv
