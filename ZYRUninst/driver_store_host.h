// The driver store on the simulated desktop: the device manager's nodes say whether the filter is
// still in use, the hive holds the service key, and the Windows folder's "inf" folder holds the
// driver store's copies ("oem*.inf").
#pragma once

#include "ZYRUninst/driver_store.h"

namespace host {
class HostDeviceManager;
class HostFiles;
class HostRegistry;
} // namespace host

namespace zyruninst {

class HostDriverStore final : public DriverStore {
public:
    HostDriverStore(host::HostDeviceManager& devices, host::HostRegistry& registry, host::HostFiles& files)
        : devices_(devices), registry_(registry), files_(files) {}

    bool FilterInUse(const wchar_t* service) override;
    bool DeleteFilterService(const wchar_t* service) override;
    int RemoveDriverPackages(const wchar_t* originalName, const wchar_t* signature) override;

private:
    host::HostDeviceManager& devices_;
    host::HostRegistry& registry_;
    host::HostFiles& files_;
};

} // namespace zyruninst
