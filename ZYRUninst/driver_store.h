// What the deferred deletion reaches of the driver's installation: whether the filter still sits on
// a device, its service, and the copies of the package's INF in the driver store.
//
// The Windows build asks the service control manager and the setup API (driver_store_win32.cpp);
// the host build answers from the simulated device manager, hive and file system
// (driver_store_host.cpp). Every member is safe to call when the thing it asks for is absent.
#pragma once

namespace zyruninst {

class DriverStore {
public:
    virtual ~DriverStore() = default;

    // True while the filter `service` may still be loaded or be loaded again: its service is not
    // stopped (running, starting, stopping), or a device of the Mouse class (present or not) still
    // lists it among its upper filters. Removing the service then would leave that device's stack
    // unable to start, so the caller keeps everything.
    virtual bool FilterInUse(const wchar_t* service) = 0;

    // Deletes the service `service`. True when it is gone afterwards (also when it never existed).
    virtual bool DeleteFilterService(const wchar_t* service) = 0;

    // Removes from the driver store (the Windows folder's "inf" folder) every copy of the package's
    // INF: the files named "oem*.inf" or `originalName` whose text holds `signature` (a section name
    // only the package's INF has). Meant for a filter out of use, so a copy goes even when Windows
    // still records a device that was installed from it. Returns the number of copies removed.
    virtual int RemoveDriverPackages(const wchar_t* originalName, const wchar_t* signature) = 0;
};

} // namespace zyruninst
