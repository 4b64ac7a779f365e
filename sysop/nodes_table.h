// The live doors as `quortela nodes` shows them: plain columns, or JSON.
#pragma once
#include <string>
#include <vector>

#include "sysop/live_doors.h"

std::string nodes_table(const std::vector<LiveDoor> &doors);
std::string nodes_json(const std::vector<LiveDoor> &doors);
