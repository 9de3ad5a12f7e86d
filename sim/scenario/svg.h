// A picture of a run as SVG text: the pad with each finger's trace and one label per gesture and
// stroke, the pointer's path when the reports moved it, a legend, and time lanes under a shared time
// axis (see svg_layout.h for what goes where).
#pragma once

#include <string>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg_layout.h"

namespace sim::scenario {

std::string DrawSvg(const std::string& title, const std::vector<TimelineEntry>& timeline,
                    const std::vector<FrameRecord>& frames, const PictureOptions& options = {});

// The SVG text of a computed layout.
std::string RenderSvg(const PictureLayout& layout);

// The pad as the notebook's filter driver found it (its size, edge-scroll strips and edge-motion
// frame), for PictureOptions::pad; not known without a filter device.
PadOutline PadOutlineOf(Notebook& notebook);

} // namespace sim::scenario
