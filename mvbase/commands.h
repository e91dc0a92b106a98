// The commands of mvbase, each run on the point whose record is loaded; each
// returns the exit code (failures end the program through tool_exit.h).
#pragma once

#include "mvbase/command_line.h"
#include "mvbase/point.h"

namespace mv {

int listAreas(Point& point, const Command& command);
int listMessages(Point& point, const Command& command);
int readMessage(Point& point, const Command& command);
int postMessage(Point& point, const Command& command);
int listNetmail(Point& point);
int readNetmail(Point& point, const Command& command);
int postNetmail(Point& point, const Command& command);
int requestAreafix(Point& point, const Command& command);
int checkBase(Point& point);
int rebuildBase(Point& point);
int packBase(Point& point, const Command& command);
int manageNewsUsers(Point& point, const Command& command);

}  // namespace mv
