// A picture of a run: the pad with each finger's trace (coloured by the number of fingers), the
// pointer's path as the reports moved it, and a mark with the gesture's name where each gesture or
// scroll event was set.
#pragma once

#include <string>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

std::string DrawSvg(const std::string& title, const std::vector<TimelineEntry>& timeline,
                    const std::vector<FrameRecord>& frames);

} // namespace sim::scenario
