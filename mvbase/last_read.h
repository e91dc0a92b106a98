// What the point's user has read, as message readers keep it in LASTREAD.BBS:
// per board the number of the last message read. The record is the one of the
// operator's entry in USERS.BBS when that file names the operator, else the
// first (the point's one user). Reading a message moves the board's mark on to
// it, never back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/config_record.h"

namespace mv {

// The record of LASTREAD.BBS that belongs to `operatorName` in the base
// directory: its position in USERS.BBS (records of 158 bytes, or 1016 when the
// size fits only those, the name a PString of up to 35 characters at their
// start, compared without regard to case); 0 without such an entry.
uint32_t operatorRecord(const std::string& baseDirectory, const std::string& operatorName);

// The marks of record `record`: all 0 where LASTREAD.BBS has no such record. A
// read failure ends the run.
std::array<uint16_t, kBoards> readLastRead(const std::string& baseDirectory, uint32_t record);

// Moves the mark of `board` in record `record` on to `number` when it is below;
// a LASTREAD.BBS that is missing or shorter is made long enough with records of
// zeros. True when it wrote. A write failure ends the run.
bool markRead(const std::string& baseDirectory, uint32_t record, unsigned board, uint16_t number);

}  // namespace mv
