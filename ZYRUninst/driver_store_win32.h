// The driver store on Windows: the service control manager, the Mouse class's device properties
// and the driver store's INF copies in the Windows folder's "inf" folder.
#pragma once

#include "ZYRUninst/driver_store.h"

namespace zyruninst {

class Win32DriverStore final : public DriverStore {
public:
    bool FilterInUse(const wchar_t* service) override;
    bool DeleteFilterService(const wchar_t* service) override;
    int RemoveDriverPackages(const wchar_t* originalName, const wchar_t* signature) override;
};

Win32DriverStore& DefaultDriverStore();

} // namespace zyruninst
