/*
 * Null entry point: the notebook then builds its stack without the filter.
 */
#include "sim/notebook/filter_entry.h"

namespace sim {

PDRIVER_INITIALIZE FilterEntryPoint() {
    return nullptr;
}

} // namespace sim
