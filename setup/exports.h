// Writing the configuration record out as the text report "MERIVOND.TXT" and as
// the area list "AREAS.BBS", both in the current directory with CR LF line ends.
// A file that cannot be created ends the program through setupError.
#pragma once

#include <string>

#include "common/config_record.h"

namespace mv {

// The contents of the two files for a record.
std::string textReport(const ConfigRecord& record);
std::string areasBbsText(const ConfigRecord& record);

void exportTextReport(const ConfigRecord& record);
void exportAreasBbs(const ConfigRecord& record);

}  // namespace mv
