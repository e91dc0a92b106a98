// The point mvbase works on: the record of the point directory's mvconfig, the
// files of its message base, and the two locks that every command holds while
// it works on them: the run lock (shared for the commands that only read), then
// the base's own lock on MSGINFO.BBS, which keeps a message reader from saving
// meanwhile (for reading or for writing). What a command shows
// is put together under the lock and written once the lock is given back, so
// that a pager left open, a pipe nobody reads or a stopped terminal never keeps
// a toss or a scan waiting.
#pragma once

#include <cstdint>
#include <string>

#include "common/base_lock.h"
#include "common/base_records.h"
#include "common/config_record.h"
#include "common/point_settings.h"
#include "common/status.h"
#include "platform/file_lock.h"

namespace mv {

struct Point {
  std::string directory;  // the point directory, -C DIR
  ConfigRecord config;
  PointSettings settings;  // merivond.conf of the point directory
  BaseFileNames base;      // filled by requireBase
  FileLock lock;
  BaseLock baseLock;
};

enum class BaseUse { kRead, kWrite };

// Reads the record of the mvconfig in `directory` and the point's settings; a
// missing mvconfig, a record that names no existing message-base directory or
// a settings file that cannot be used is a configuration problem (exit 99).
void loadPoint(Point& point, const std::string& directory);

// A configuration problem when the base directory holds a base file under two
// spellings.
void refuseSpellingClashes(const Point& point);

// Takes the run lock, shared or exclusive, then the base's own lock, for
// reading or writing, and finishes the journals that a killed run left behind
// (taking the locks for writing for that). `wait`: wait
// for another run as the tosser does; without it a held lock is refused at once.
// A failure says why a journal could not be applied (it stays, nothing more was
// done).
Status lockPoint(Point& point, BaseUse use, bool wait);

// lockPoint, with a journal that cannot be applied ending the run.
void lockPointOrFail(Point& point, BaseUse use, bool wait);

// Finds the base files; a configuration problem when one of the five is missing.
void requireBase(Point& point);

// What the commands that read or write the base do first: refuse two
// spellings, lock (waiting), finish journals, find the base files.
void openPoint(Point& point, BaseUse use);

// The netmail folder must be there, else a configuration problem.
void requireNetmailFolder(const Point& point);

// What the netmail commands do first: requireNetmailFolder, then
// lockPointOrFail, waiting.
void openNetmailFolder(Point& point, BaseUse use);

// Gives both locks back; the command works on the base no more.
void releaseLock(Point& point);

// releaseLock, then `text` on standard output.
void showReleased(Point& point, const std::string& text);

// Finishes a scan that a killed merivond S left behind as the scan does,
// bundling its packets (delivery/left_behind.h), before the headers' positions, numbers or file names
// change. A journal that cannot be applied ends the run, and so does a packet
// that waits for a busy mailer: the journal then stays for the next scan,
// which clears its export marks again by the positions and the file they name.
void finishLeftScan(Point& point);

}  // namespace mv
