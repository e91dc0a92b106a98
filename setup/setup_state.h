// The setup program's working state: the configuration record being edited, the
// editing form for the values that are typed in another form than they are stored
// in, the message line, and the run-wide values of the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config_record.h"

namespace mv {

// One line of the area list of window 4.
struct AreaLine {
  std::string TagText;    // capacity 50
  std::string BoardText;  // capacity 3
  std::string RouteText;  // capacity 3; empty = not exported
};

struct TearTextPair {
  std::string OldTearText;  // capacity 32, without dashes
  std::string NewTearText;  // capacity 32
};

struct CopyRuleTextPair {
  std::string SearchFieldText;  // capacity 3: "FU", "TU", "RE" or empty
  std::string TargetBoardText;  // capacity 3
};

struct SetupForm {
  std::string DefaultAreaText;  // capacity 3
  char BinkleyYN = 'N';
  std::array<char, kAddressEntries> FourDYN{};    // pair k: 4d character of entry k
  std::array<char, kAddressEntries> TsYN{};       // and its Ts character
  std::array<TearTextPair, 3> TearTexts;          // pairs 1..3 at 0..2
  std::array<CopyRuleTextPair, 3> CopyRuleTexts;  // rules 1..3 at 0..2
  std::array<AreaLine, kBoards> AreaLines;        // lines 1..200 at 0..199
};

inline constexpr size_t kSetupMessageCapacity = 80;

// A directory of window 1 that the validation found missing, which the
// interactive setup offers to create.
struct MissingDirectory {
  std::string path;     // empty: the last validation found none missing
  std::string refusal;  // the field's message without its reason, "Invalid netmail-path"
};

struct SetupState {
  ConfigRecord record;
  SetupForm form;
  std::string SetupMessage;  // the message line; empty when there is nothing to say
  std::string selfPath;      // the program's own file, found once at start
  MissingDirectory missingDirectory;
};

// Puts a text on the message line, cut to its capacity.
inline void setMessage(SetupState& state, std::string_view text) {
  state.SetupMessage = std::string(text.substr(0, kSetupMessageCapacity));
}

}  // namespace mv
