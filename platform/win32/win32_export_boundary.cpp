// The Windows build's exception boundary: nothing unwinds across an export.
#include "shared/export_boundary.h"

namespace zyr {

void PassPlatformUnwind() {}

} // namespace zyr
