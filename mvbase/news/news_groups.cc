/*
 * Builds the group list in one pass over the boards and finds names in it by linear search, both
 * folding case for A-Z only.
 */
#include "mvbase/news/news_groups.h"

#include <algorithm>

namespace mv {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

}  // namespace

std::vector<NewsGroup> newsGroups(const ConfigRecord& config, const std::string& prefix) {
  std::vector<NewsGroup> groups;
  for (unsigned board = 1; board <= kBoards; ++board) {
    const AreaEntry& area = *config.area(board);
    if (area.Tag.empty() && board != config.DefaultArea) continue;
    std::string name = area.Tag.empty() ? "board." + std::to_string(board) : lowered(area.Tag);
    // Only the name is lowered: prefix "my." and tag "ECHO" give "my.echo", tag still "ECHO".
    // Without a tag, exported is false whatever the route.
    groups.push_back({prefix + name, board, area.Tag, !area.Tag.empty() && area.Route < kAddressEntries});
  }
  if (!config.NetmailPath.empty()) groups.push_back({prefix + "netmail", 0, "", false});
  return groups;
}

const NewsGroup* findGroup(const std::vector<NewsGroup>& groups, std::string_view name) {
  // The stored prefix keeps its case, so both sides are lowered. The result points into `groups`.
  std::string wanted = lowered(name);
  for (const NewsGroup& group : groups)
    if (lowered(group.name) == wanted) return &group;
  return nullptr;
}

}  // namespace mv
