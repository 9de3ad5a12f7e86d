// The simulated desktop's device manager behind the device-setup port: device nodes with their
// setup class, hardware and compatible identifiers, service, upper filters and the INF installed
// on them, and the installation of driver packages on them.
//
// A driver package is an INF in the simulated file system, written in the small INF dialect that
// ParseDriverPackage reads (the package's own description is data/zyr_driver.inf; the Windows
// build's INF is generated from the same file). Installing one on the devices that carry a hardware
// identifier, as UpdateDriverForPlugAndPlayDevices does, needs administrator rights, a package
// that offers a driver for the identifier and at least one present device that carries it; it sets
// each such device's service, upper filters and INF, and merges the package's factory values (a
// registry export text next to the INF) into the hive. What a device runs changes only when its
// stack restarts: at once when the device can be stopped (the restart hook tells the simulator to
// rebuild the stack), otherwise at the next Boot(), and the call reports that a restart is needed.
//
// Every installation, restart and boot is appended to a change log for the timeline; every call of
// UpdateDriverForPlugAndPlayDevices is logged with its identifier, so tests see the order of tries.
// Calls are serialised by one mutex; the restart hook runs outside it.
#pragma once

#include "platform/host/host_files.h"
#include "platform/host/host_registry.h"
#include "platform/ports/setup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

// What a driver package says, as ParseDriverPackage reads it.
struct DriverPackage {
    std::string className;                 // [Version] Class
    ports::Guid classGuid;                 // [Version] ClassGuid
    std::string driverVersion;             // [Version] DriverVer
    std::vector<std::string> hardwareIds;  // [Models] HardwareId, in order
    std::string service;                   // [Install] Service: the function driver
    std::vector<std::string> upperFilters; // [Install] UpperFilter, bottom first
    std::string factoryValues;             // [Install] FactoryValues: a file beside the INF; may be empty
};

// Reads the INF dialect: "[Section]" lines, "Key = Value" lines (a value may be in double quotes),
// ';' comments. Unknown sections and keys are errors, so a misspelt key never goes unnoticed.
// False with a message ("line N: ...") when the text is malformed or misses Class, ClassGuid, a
// hardware identifier or Service.
bool ParseDriverPackage(const std::string& text, DriverPackage* package, std::string* error);

struct DeviceNode {
    std::string instanceId; // "ACPI\PNP0F03\4&1d401fb5&0"
    ports::Guid classGuid = ports::kGuidDevClassMouse;
    std::string description;
    bool present = true;
    std::vector<std::string> hardwareIds;
    std::vector<std::string> compatibleIds;
    std::string service;
    std::vector<std::string> upperFilters;
    std::string inf;       // the INF installed on it; empty when none
    bool stoppable = true; // false: a new driver takes effect only at the next boot
    // What the device's stack runs now; it follows service and upperFilters at a restart or boot.
    std::string activeService;
    std::vector<std::string> activeUpperFilters;
    bool restartPending = false;
};

struct DeviceChange {
    enum class Kind { Install, Restart, Boot };
    Kind kind = Kind::Install;
    std::string instanceId;
    std::string hardwareId; // Install: the identifier the call used
    std::string inf;        // Install: the package
    bool rebootRequired = false;
    std::vector<std::string> upperFilters; // Restart, Boot: what the stack runs now

    std::string Describe() const;
};

struct UpdateCall {
    std::string hardwareId;
    std::string inf;
    std::uint32_t flags = 0;
    bool succeeded = false;
    std::uint32_t error = 0;
};

class HostDeviceManager final : public ports::DeviceSetup {
public:
    HostDeviceManager(HostFiles& files, HostRegistry& registry);

    // ---- The port ----
    ports::DevInfoSet SetupDiGetClassDevsA(const ports::Guid* classGuid, const char* enumerator,
                                           ports::WindowHandle parent, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInfo(ports::DevInfoSet set, std::uint32_t index,
                               ports::SpDevInfoData* data) override;
    bool SetupDiGetDeviceRegistryPropertyA(ports::DevInfoSet set, const ports::SpDevInfoData* data,
                                           std::uint32_t property, std::uint32_t* regType,
                                           std::uint8_t* buffer, std::uint32_t bufferSize,
                                           std::uint32_t* requiredSize) override;
    bool SetupDiGetDeviceRegistryPropertyW(ports::DevInfoSet set, const ports::SpDevInfoData* data,
                                           std::uint32_t property, std::uint32_t* regType,
                                           std::uint8_t* buffer, std::uint32_t bufferSize,
                                           std::uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(ports::DevInfoSet set) override;
    bool UpdateDriverForPlugAndPlayDevicesA(ports::WindowHandle parent, const char* hardwareId,
                                            const char* fullInfPath, std::uint32_t installFlags,
                                            std::int32_t* rebootRequired) override;
    bool UpdateDriverForPlugAndPlayDevicesW(ports::WindowHandle parent, const wchar_t* hardwareId,
                                            const wchar_t* fullInfPath, std::uint32_t installFlags,
                                            std::int32_t* rebootRequired) override;

    // ---- Driving (tests, simulator) ----
    // A device node; its active stack starts as its service and filters say.
    void AddDevice(DeviceNode node);
    bool SetPresent(const std::string& instanceId, bool present);
    bool SetStoppable(const std::string& instanceId, bool stoppable);
    std::optional<DeviceNode> Device(const std::string& instanceId) const;
    std::vector<DeviceNode> Devices() const;
    void SetAdministrator(bool administrator); // false: installations are refused (access denied)
    void SetClassDevsFail(bool fail);          // no device set can be obtained
    // Every device with a pending change starts with its new driver, as at a restart of Windows.
    void Boot();
    // Called after a device's stack was restarted with a new driver (not at Boot).
    void OnRestart(std::function<void(const DeviceNode&)> hook);
    std::vector<UpdateCall> UpdateCalls() const;
    std::vector<DeviceChange> Changes() const;
    void ClearChanges();
    std::size_t OpenSetCount() const;

private:
    template <typename Char>
    bool GetProperty(ports::DevInfoSet set, const ports::SpDevInfoData* data, std::uint32_t property,
                     std::uint32_t* regType, std::uint8_t* buffer, std::uint32_t bufferSize,
                     std::uint32_t* requiredSize);
    bool Update(const std::string& hardwareId, const std::string& infPath, std::uint32_t flags,
                std::int32_t* rebootRequired);
    bool Fail(const std::string& hardwareId, const std::string& infPath, std::uint32_t flags,
              std::uint32_t error);

    HostFiles& files_;
    HostRegistry& registry_;
    mutable std::mutex mutex_;
    std::vector<DeviceNode> devices_;
    std::map<std::uintptr_t, std::vector<std::size_t>> sets_; // handle -> device indexes
    std::uintptr_t nextSet_ = 0xD000;
    bool administrator_ = true;
    bool classDevsFail_ = false;
    std::function<void(const DeviceNode&)> onRestart_;
    std::vector<UpdateCall> calls_;
    std::vector<DeviceChange> changes_;
};

} // namespace host
