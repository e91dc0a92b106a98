// Wildmats as newsreaders send them (LIST ACTIVE, LIST NEWSGROUPS, NEWNEWS):
// patterns separated by commas, "*" any run of characters, "?" any one, a
// leading "!" negating; the last pattern that matches decides.
#pragma once

#include <string_view>

namespace mv {

// Whether the wildmat is well formed: no empty pattern, none of "[", "\" or "]".
bool validWildmat(std::string_view wildmat);

// Whether `name` matches (ASCII letters compared without case).
bool matchesWildmat(std::string_view wildmat, std::string_view name);

}  // namespace mv
