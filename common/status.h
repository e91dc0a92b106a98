// The outcome of a step that can fail, below the programs: success, or the
// text of what failed, as the programs show it (the tosser on the screen and in
// its log, mvbase and the setup on their own lines). Each program decides how
// a failure ends its run; the steps only say what it was. It must be looked
// at: a failure that nobody reads is mail that may be lost.
//
// The platform's IoResult stays beneath it: it carries the system's error
// number, on which callers branch (a file that is not there, a name that is
// taken), and becomes a Status once a caller names the operation and the path
// (common/io_error.h).
#pragma once

#include <string>
#include <utility>

namespace mv {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // What failed; empty on success.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace mv
