// The rules of a sound message base, and the walk over the whole base that
// finds where it breaks them. check reports what the walk finds; rebuild and
// pack act on it. A header marked deleted is bound by none of the rules but its
// index entries (which may carry the BBS convention for deleted messages).
// The index files follow the conventions of common/index_rebuild.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/base_files.h"
#include "common/base_records.h"
#include "common/config_record.h"
#include "common/index_rebuild.h"

namespace mv {

// Headers breaking one rule: how many, and what the first one says.
struct Breaks {
  uint32_t count = 0;
  std::string first;
  void note(const std::string& what) {
    if (count++ == 0) first = what;
  }
};

// What the walk found. The tallies cover the headers not marked deleted.
struct BaseFindings {
  std::vector<SpellingClash> clashes;
  std::vector<std::string> journals;   // what is left behind, a line each
  std::vector<std::string> tornFiles;  // a line each
  bool indexFilesTorn = false;         // MSGIDX.BBS, MSGTOIDX.BBS or MSGINFO.BBS among them
  uint32_t headers = 0;                // whole records of MSGHDR.BBS
  uint32_t indexEntries = 0;           // of MSGIDX.BBS
  uint32_t toIndexEntries = 0;         // of MSGTOIDX.BBS
  uint32_t textBlocks = 0;             // of MSGTXT.BBS
  Breaks numbers;                      // not above the number before
  Breaks indexWrong;                   // MSGIDX.BBS entry does not fit its header
  Breaks toIndexWrong;                 // MSGTOIDX.BBS entry does not fit
  Breaks textOutside;                  // text blocks past the end of MSGTXT.BBS
  Breaks sharedBlocks;                 // text blocks another header has too
  Breaks boardOutside;                 // a board outside 1..200
  std::vector<std::string> infoWrong;  // MSGINFO.BBS against the headers, a line each
  uint32_t live = 0;
  std::array<uint32_t, kBoards> boardLive{};
  uint16_t highest = 0;  // number
  uint16_t lowest = 0;   // number, 0 when there is no message
  MessageInfo info;      // as MSGINFO.BBS holds it

  // Every problem, a line each; empty for a sound base.
  std::vector<std::string> problems() const;
  // What keeps the toss from storing messages, or the scan from exporting
  // them, in a base that is not damaged (rebuild has nothing to mend there and
  // pack works on it), a line each with what helps.
  std::vector<std::string> notices() const;
  // MSGIDX.BBS, MSGTOIDX.BBS or MSGINFO.BBS need writing anew.
  bool indexFilesWrong() const;
  // Text or numbers of headers need mending (rebuild's header pass).
  bool headersWrong() const { return numbers.count || textOutside.count || sharedBlocks.count; }
};

// Walks the base of `directory` whose files are `base`; `visit` (when given)
// sees every whole header, its position and bytes, in storage order. A read
// failure ends the run.
BaseFindings examineBase(const std::string& directory, const BaseFileNames& base,
                         const std::function<void(uint32_t, const uint8_t*)>& visit = {});

// The text blocks that the headers claim, one bit each, as far as MSGTXT.BBS
// goes: how the walk and rebuild find blocks that two headers share.
class BlockClaims {
 public:
  explicit BlockClaims(uint32_t textBlocks);
  // Claims blocks first .. first + count - 1 (those inside the file); true when
  // none of them was claimed before.
  bool claim(uint32_t first, uint32_t count);

 private:
  uint32_t blocks_;
  std::vector<uint64_t> bits_;
};

}  // namespace mv
