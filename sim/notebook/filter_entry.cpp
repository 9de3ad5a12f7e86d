/*
 * Gives the simulator the filter driver's own DriverEntry, linked into this program.
 */
#include "sim/notebook/filter_entry.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace sim {

PDRIVER_INITIALIZE FilterEntryPoint() {
    return DriverEntry;
}

} // namespace sim
