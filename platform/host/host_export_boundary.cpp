// The host build's exception boundary: the scheduler's teardown of a blocked thread passes every
// export on its way to the thread's start; nothing else does.
#include "platform/host/host_scheduler.h"
#include "shared/export_boundary.h"

namespace zyr {

void PassPlatformUnwind() {
    try {
        throw;
    } catch (const host::ThreadTeardown&) {
        throw;
    } catch (...) {
        // anything else ends at the boundary
    }
}

} // namespace zyr
