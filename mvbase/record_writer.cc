#include "mvbase/record_writer.h"

#include "common/io_error.h"
#include "mvbase/tool_exit.h"

namespace mv {

RecordWriter::RecordWriter(const std::string& path) : file_(kBufferBytes) {
  if (IoResult opened = file_.open(path, File::Mode::kCreate); !opened) fail(opened);
}

void RecordWriter::add(const void* bytes, size_t count) {
  if (IoResult appended = file_.append(bytes, count); !appended) fail(appended);
}

void RecordWriter::finish() {
  if (IoResult synced = file_.sync(); !synced) fail(synced);
  if (IoResult closed = file_.close(); !closed) fail(closed);
}

void RecordWriter::fail(const IoResult& result) {
  std::string path = file_.path();
  file_.abandon();
  static_cast<void>(removeFile(path));
  runtimeError(ioFailure("Write error on", path, result));
}

}  // namespace mv
