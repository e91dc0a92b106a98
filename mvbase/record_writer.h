// A new file written front to back through a large buffer, as rebuild and pack
// write the files that replace base files, a failure ending the run. Nothing
// is on the disk until finish.
#pragma once

#include <cstddef>
#include <string>

#include "platform/writable_file.h"

namespace mv {

class RecordWriter {
 public:
  static constexpr size_t kBufferBytes = 256 << 10;

  // Creates the file (replacing one of that name); a failure ends the run.
  explicit RecordWriter(const std::string& path);
  // Appends bytes; a failed write ends the run after removing the file.
  void add(const void* bytes, size_t count);
  // Writes the rest, brings the file to the disk and closes it.
  void finish();
  const std::string& path() const { return file_.path(); }

 private:
  [[noreturn]] void fail(const IoResult& result);

  WritableFile file_;
};

}  // namespace mv
