// The newsgroups that the news server offers: one per area of the setup that
// has a tag, the default area also without one, and the point's netmail
// folder, each under the name a newsreader shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/config_record.h"

namespace mv {

struct NewsGroup {
  std::string name;       // as listed, e.g. "my.echo", "netmail"
  unsigned board = 0;     // 1..200; 0 for the netmail group
  std::string tag;        // the area's tag as in the setup (empty for board.N and netmail)
  bool exported = false;  // posts there leave with merivond S (area with a route)
};

// The groups of the point, in board order, netmail last (when the record names
// a netmail folder): prefix + the tag in lower case, prefix + "board.N" for a
// default area without a tag, prefix + "netmail".
std::vector<NewsGroup> newsGroups(const ConfigRecord& config, const std::string& prefix);

// The group of that name (case-insensitive), nullptr when none.
const NewsGroup* findGroup(const std::vector<NewsGroup>& groups, std::string_view name);

}  // namespace mv
