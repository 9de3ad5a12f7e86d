/*
 * Simulates SetupAPI device enumeration and driver updates over an in-memory device list.
 * SetupDiGetClassDevsA snapshots the indices of matching devices into a numbered set.
 * SetupDiEnumDeviceInfo hands those indices out as DevInst (index plus one), and the property
 * getters check that value against the set before reading the device. The update entry points read
 * a package through HostFiles, parse it with ParseDriverPackage and may import factory values into
 * HostRegistry. They then write the package's service and upper filters to the matching present
 * devices, applying them at once where a device can be stopped and leaving them pending until Boot
 * otherwise. All state sits behind one mutex; installs, restarts and boots go to a change log, and
 * every update attempt goes to a call log.
 */
#include "platform/host/host_device_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/host/host_last_error.h"

namespace host {

namespace {

constexpr std::uint32_t kErrorGeneralSyntax = 0xE0000003; // ERROR_GENERAL_SYNTAX: the INF is malformed

// Trims whitespace from both ends; an all-space line becomes empty, which the parser skips.
std::string Trim(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Case-insensitive comparison by lowering copies of both strings byte by byte; used for hardware
// ids and instance ids.
bool SameText(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, which
// makes ParseGuid fail.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "{4D36E96F-E325-11CE-BFC1-08002BE10318}"
bool ParseGuid(const std::string& text, ports::Guid* guid) {
    // Only the braced 38-character form with dashes at offsets 9, 14, 19 and 24 is accepted. The
    // 32 hex digits between them are gathered in order and read as 16 bytes.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return false;
    }
    const std::string hex = text.substr(1, 8) + text.substr(10, 4) + text.substr(15, 4) + text.substr(20, 4) +
                            text.substr(25, 12);
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int hi = HexDigit(hex[static_cast<std::size_t>(2 * i)]);
        const int lo = HexDigit(hex[static_cast<std::size_t>(2 * i + 1)]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    // The first eight bytes fill Data1, Data2 and Data3 most significant byte first, so the text
    // 4D36E96F yields Data1 0x4D36E96F. The last eight bytes go into Data4 in the order written.
    guid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                  (std::uint32_t{bytes[2]} << 8) | bytes[3];
    guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return true;
}

// Joins with commas and no spaces, and gives "none" for an empty list.
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ",") + item;
    }
    return out.empty() ? std::string("none") : out;
}

// Keeps the folder with its trailing separator, so appending a file name gives a path in the same
// folder. A path without a separator gives an empty folder, leaving the bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Builds a local DriverPackage and copies it to package only when the whole text is valid. A
// failed parse leaves package untouched and sets error, if given, to "line N: message".
bool ParseDriverPackage(const std::string& text, DriverPackage* package, std::string* error) {
    DriverPackage out;
    std::string section;
    bool haveClass = false;
    bool haveGuid = false;
    int lineNumber = 0;
    std::size_t pos = 0;
    const auto fail = [&](const std::string& message) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNumber) + ": " + message;
        }
        return false;
    };
    // The loop runs while pos <= size, so text without a final newline still has its last line
    // read. After the last line, pos is set past the end to stop.
    while (pos <= text.size()) {
        const std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() + 1 : end + 1;
        ++lineNumber;
        // A semicolon starts a comment anywhere on the line, even inside quotes, so no value can
        // contain one.
        const std::size_t comment = line.find(';');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        line = Trim(line);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return fail("a section name without its closing bracket");
            }
            // Section names are trimmed and lowered, and only version, models and install are
            // accepted. A later header, even a repeated one, only switches where keys go.
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            if (section != "version" && section != "models" && section != "install") {
                return fail("unknown section [" + line.substr(1, line.size() - 2) + "]");
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || section.empty()) {
            return fail(section.empty() ? "a line before the first section" : "a line without '='");
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        std::string value = Trim(line.substr(equals + 1));
        // One pair of surrounding double quotes is stripped. A value that is empty before or after
        // stripping is an error.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.empty()) {
            return fail("no value for " + key);
        }
        // Repeated Class, ClassGuid, DriverVer, Service or FactoryValues keys overwrite earlier
        // ones. Repeated HardwareId and UpperFilter keys append in file order.
        if (section == "version" && key == "class") {
            out.className = value;
            haveClass = true;
        } else if (section == "version" && key == "classguid") {
            if (!ParseGuid(value, &out.classGuid)) {
                return fail("ClassGuid is not a GUID");
            }
            haveGuid = true;
        } else if (section == "version" && key == "driverver") {
            out.driverVersion = value;
        } else if (section == "models" && key == "hardwareid") {
            out.hardwareIds.push_back(value);
        } else if (section == "install" && key == "service") {
            out.service = value;
        } else if (section == "install" && key == "upperfilter") {
            out.upperFilters.push_back(value);
        } else if (section == "install" && key == "factoryvalues") {
            out.factoryValues = value;
        } else {
            return fail("unknown key " + key + " in [" + section + "]");
        }
    }
    if (!haveClass || !haveGuid || out.hardwareIds.empty() || out.service.empty()) {
        lineNumber = 0;
        return fail("the package needs Class, ClassGuid, a HardwareId and a Service");
    }
    *package = out;
    return true;
}

std::string DeviceChange::Describe() const {
    switch (kind) {
    case Kind::Install:
        return "driver installed on " + instanceId + " for " + hardwareId + " from " + inf +
               (rebootRequired ? " (restart needed)" : "");
    case Kind::Restart:
        return "device restarted " + instanceId + ", upper filters " + Join(upperFilters);
    case Kind::Boot:
        return "device started at boot " + instanceId + ", upper filters " + Join(upperFilters);
    }
    return std::string();
}

HostDeviceManager::HostDeviceManager(HostFiles& files, HostRegistry& registry)
    : files_(files), registry_(registry) {}

ports::DevInfoSet HostDeviceManager::SetupDiGetClassDevsA(const ports::Guid* classGuid, const char*,
                                                          ports::WindowHandle, std::uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    // SetClassDevsFail forces this failure before any argument is checked.
    if (classDevsFail_) {
        SetThreadLastError(ports::kErrorInvalidClass);
        return ports::kInvalidDevInfoSet;
    }
    // A null class GUID is allowed only with kDigcfAllClasses; otherwise the filter below would
    // dereference it.
    if (classGuid == nullptr && (flags & ports::kDigcfAllClasses) == 0) {
        SetThreadLastError(kWin32InvalidParameter);
        return ports::kInvalidDevInfoSet;
    }
    // The set keeps indices into devices_ taken now. A device added later is not in it, and a
    // device whose presence changes stays listed. The indices stay valid because devices_ is only
    // ever appended to.
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const DeviceNode& d = devices_[i];
        if ((flags & ports::kDigcfPresent) != 0 && !d.present) {
            continue;
        }
        if ((flags & ports::kDigcfAllClasses) == 0 && !ports::SameGuid(d.classGuid, *classGuid)) {
            continue;
        }
        members.push_back(i);
    }
    // Set handles come from a counter and are never reused. Each set stays in sets_ until
    // SetupDiDestroyDeviceInfoList, as OpenSetCount shows.
    const std::uintptr_t handle = nextSet_++;
    sets_[handle] = members;
    return ports::DevInfoSet{handle};
}

bool HostDeviceManager::SetupDiEnumDeviceInfo(ports::DevInfoSet set, std::uint32_t index,
                                              ports::SpDevInfoData* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(static_cast<std::uintptr_t>(set));
    if (it == sets_.end()) {
        SetThreadLastError(ports::kErrorInvalidHandleSetup);
        return false;
    }
    if (data == nullptr || data->cbSize != sizeof(ports::SpDevInfoData)) {
        SetThreadLastError(ports::kErrorInvalidUserBuffer);
        return false;
    }
    // Enumeration ends with the no-more-items error at the first index past the set.
    if (index >= it->second.size()) {
        SetThreadLastError(ports::kErrorNoMoreItemsSetup);
        return false;
    }
    const std::size_t device = it->second[index];
    data->ClassGuid = devices_[device].classGuid;
    // DevInst is the device index plus one, so 0 never names a device. For index 2, DevInst is 3;
    // GetProperty subtracts one and checks that the set holds 2.
    data->DevInst = static_cast<std::uint32_t>(device + 1);
    data->Reserved = static_cast<std::uintptr_t>(device);
    return true;
}

template <typename Char>
bool HostDeviceManager::GetProperty(ports::DevInfoSet set, const ports::SpDevInfoData* data,
                                    std::uint32_t property, std::uint32_t* regType, std::uint8_t* buffer,
                                    std::uint32_t bufferSize, std::uint32_t* requiredSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sets_.find(static_cast<std::uintptr_t>(set));
    if (it == sets_.end()) {
        SetThreadLastError(ports::kErrorInvalidHandleSetup);
        return false;
    }
    // The device must belong to this very set, not merely exist. A DevInst that this set's filter
    // excluded is refused.
    if (data == nullptr || data->cbSize != sizeof(ports::SpDevInfoData) || data->DevInst == 0 ||
        std::find(it->second.begin(), it->second.end(), data->DevInst - 1) == it->second.end()) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    const DeviceNode& d = devices_[data->DevInst - 1];
    std::vector<std::string> strings;
    bool multi = true;
    // Service and DeviceDesc are single strings; the id lists and upper filters are multi-strings.
    // Any other property, or an empty value, yields no strings and ERROR_INVALID_DATA.
    switch (property) {
    case ports::kSpdrpService:
        multi = false;
        if (!d.service.empty()) {
            strings.push_back(d.service);
        }
        break;
    case ports::kSpdrpDeviceDesc:
        multi = false;
        if (!d.description.empty()) {
            strings.push_back(d.description);
        }
        break;
    case ports::kSpdrpHardwareId:
        strings = d.hardwareIds;
        break;
    case ports::kSpdrpCompatibleIds:
        strings = d.compatibleIds;
        break;
    case ports::kSpdrpUpperFilters:
        strings = d.upperFilters;
        break;
    default:
        break;
    }
    if (strings.empty()) {
        SetThreadLastError(ports::kErrorInvalidData);
        return false;
    }
    std::vector<Char> units;
    for (const std::string& s : strings) {
        // Each byte becomes one unit of the same value, 0 to 255, with no multibyte decoding.
        for (char c : s) {
            units.push_back(static_cast<Char>(static_cast<unsigned char>(c)));
        }
        units.push_back(0);
    }
    // A multi-string ends in an extra terminator. Hardware ids A and BC give A\0BC\0\0, which is 6
    // units: 6 bytes for the A form, 6 times sizeof(wchar_t) for the W form.
    if (multi) {
        units.push_back(0);
    }
    const auto bytes = static_cast<std::uint32_t>(units.size() * sizeof(Char));
    // requiredSize and regType are filled before the size check. A first call with a null buffer
    // therefore learns the size and fails with ERROR_INSUFFICIENT_BUFFER.
    if (requiredSize != nullptr) {
        *requiredSize = bytes;
    }
    if (regType != nullptr) {
        *regType = multi ? ports::kRegMultiSz : ports::kRegSz;
    }
    if (buffer == nullptr || bufferSize < bytes) {
        SetThreadLastError(ports::kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(buffer, units.data(), bytes);
    return true;
}

bool HostDeviceManager::SetupDiGetDeviceRegistryPropertyA(ports::DevInfoSet set,
                                                          const ports::SpDevInfoData* data,
                                                          std::uint32_t property, std::uint32_t* regType,
                                                          std::uint8_t* buffer, std::uint32_t bufferSize,
                                                          std::uint32_t* requiredSize) {
    return GetProperty<char>(set, data, property, regType, buffer, bufferSize, requiredSize);
}

bool HostDeviceManager::SetupDiGetDeviceRegistryPropertyW(ports::DevInfoSet set,
                                                          const ports::SpDevInfoData* data,
                                                          std::uint32_t property, std::uint32_t* regType,
                                                          std::uint8_t* buffer, std::uint32_t bufferSize,
                                                          std::uint32_t* requiredSize) {
    return GetProperty<wchar_t>(set, data, property, regType, buffer, bufferSize, requiredSize);
}

bool HostDeviceManager::SetupDiDestroyDeviceInfoList(ports::DevInfoSet set) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sets_.erase(static_cast<std::uintptr_t>(set)) == 0) {
        SetThreadLastError(ports::kErrorInvalidHandleSetup);
        return false;
    }
    return true;
}

// Records the failed attempt and sets the thread's last error. Callers hold mutex_, since calls_
// is shared.
bool HostDeviceManager::Fail(const std::string& hardwareId, const std::string& infPath, std::uint32_t flags,
                             std::uint32_t error) {
    calls_.push_back({hardwareId, infPath, flags, false, error});
    SetThreadLastError(error);
    return false;
}

bool HostDeviceManager::Update(const std::string& hardwareId, const std::string& infPath, std::uint32_t flags,
                               std::int32_t* rebootRequired) {
    // The restarted devices and a copy of the hook are kept outside the locked block. The hook
    // then runs after the lock is released and can call back into the manager without deadlocking
    // on mutex_.
    std::vector<DeviceNode> restarted;
    std::function<void(const DeviceNode&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The checks run in a fixed order, each failing with its own error: INF readable,
        // administrator, package parses, a present device carries the id, the package offers the
        // id, class GUIDs match, factory values readable and importable. A failure at any of them
        // leaves every device unchanged.
        const std::optional<std::string> text = files_.ReadFile(infPath);
        if (!text) {
            return Fail(hardwareId, infPath, flags, ports::kErrorFileNotFoundFile);
        }
        if (!administrator_) {
            return Fail(hardwareId, infPath, flags, ports::kErrorAccessDeniedFile);
        }
        DriverPackage package;
        std::string parseError;
        if (!ParseDriverPackage(*text, &package, &parseError)) {
            return Fail(hardwareId, infPath, flags, kErrorGeneralSyntax);
        }
        std::vector<std::size_t> targets;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            const DeviceNode& d = devices_[i];
            const auto carries = [&](const std::vector<std::string>& ids) {
                return std::any_of(ids.begin(), ids.end(),
                                   [&](const std::string& id) { return SameText(id, hardwareId); });
            };
            // Targets are the present devices whose hardware or compatible ids contain the id,
            // ignoring case; absent devices are never updated.
            if (d.present && (carries(d.hardwareIds) || carries(d.compatibleIds))) {
                targets.push_back(i);
            }
        }
        if (targets.empty()) {
            return Fail(hardwareId, infPath, flags, ports::kErrorNoSuchDevInst);
        }
        const bool offered = std::any_of(package.hardwareIds.begin(), package.hardwareIds.end(),
                                         [&](const std::string& id) { return SameText(id, hardwareId); });
        if (!offered) {
            return Fail(hardwareId, infPath, flags, ports::kErrorNoDriverSelected);
        }
        // Every target must share the package's class GUID. One mismatch fails the whole update
        // before any device changes.
        for (std::size_t i : targets) {
            if (!ports::SameGuid(devices_[i].classGuid, package.classGuid)) {
                return Fail(hardwareId, infPath, flags, ports::kErrorInvalidClass);
            }
        }
        std::string factory;
        if (!package.factoryValues.empty()) {
            const std::optional<std::string> values =
                files_.ReadFile(FolderOf(infPath) + package.factoryValues);
            if (!values) {
                return Fail(hardwareId, infPath, flags, ports::kErrorFileNotFoundFile);
            }
            factory = *values;
        }
        // An empty factory file imports nothing. A non-empty one must parse as registry text, or
        // the update fails with the syntax error before any device changes.
        if (!factory.empty()) {
            RegTextError regError;
            if (!registry_.ImportText(factory, &regError)) {
                return Fail(hardwareId, infPath, flags, kErrorGeneralSyntax);
            }
        }
        bool reboot = false;
        for (std::size_t i : targets) {
            DeviceNode& d = devices_[i];
            d.service = package.service;
            d.upperFilters = package.upperFilters;
            d.inf = infPath;
            // changed compares the newly configured service and filters with those the device is
            // running. An update that changes nothing restarts nothing and needs no reboot, but
            // still records an Install.
            const bool changed = d.activeService != d.service || d.activeUpperFilters != d.upperFilters;
            bool needsReboot = false;
            // A stoppable device takes the new configuration at once and is restarted. Any other
            // device keeps running its old configuration, is marked pending for Boot, and makes
            // the call report a needed reboot.
            if (changed && d.stoppable) {
                d.activeService = d.service;
                d.activeUpperFilters = d.upperFilters;
                d.restartPending = false;
                restarted.push_back(d);
            } else if (changed) {
                d.restartPending = true;
                needsReboot = true;
                reboot = true;
            }
            DeviceChange change;
            change.kind = DeviceChange::Kind::Install;
            change.instanceId = d.instanceId;
            change.hardwareId = hardwareId;
            change.inf = infPath;
            change.rebootRequired = needsReboot;
            changes_.push_back(change);
        }
        // Restart changes follow all Install changes, in target order.
        for (const DeviceNode& d : restarted) {
            DeviceChange change;
            change.kind = DeviceChange::Kind::Restart;
            change.instanceId = d.instanceId;
            change.upperFilters = d.activeUpperFilters;
            changes_.push_back(change);
        }
        // rebootRequired is only ever set to 1; when no reboot is needed, the caller's value stays
        // as it was.
        if (rebootRequired != nullptr && reboot) {
            *rebootRequired = 1;
        }
        calls_.push_back({hardwareId, infPath, flags, true, 0});
        hook = onRestart_;
    }
    if (hook) {
        for (const DeviceNode& d : restarted) {
            hook(d);
        }
    }
    SetThreadLastError(0);
    return true;
}

bool HostDeviceManager::UpdateDriverForPlugAndPlayDevicesA(ports::WindowHandle, const char* hardwareId,
                                                           const char* fullInfPath,
                                                           std::uint32_t installFlags,
                                                           std::int32_t* rebootRequired) {
    if (hardwareId == nullptr || fullInfPath == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    return Update(hardwareId, fullInfPath, installFlags, rebootRequired);
}

bool HostDeviceManager::UpdateDriverForPlugAndPlayDevicesW(ports::WindowHandle, const wchar_t* hardwareId,
                                                           const wchar_t* fullInfPath,
                                                           std::uint32_t installFlags,
                                                           std::int32_t* rebootRequired) {
    if (hardwareId == nullptr || fullInfPath == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    // Both wide strings are narrowed so both entry points share one Update.
    return Update(NarrowText(hardwareId), NarrowText(fullInfPath), installFlags, rebootRequired);
}

void HostDeviceManager::AddDevice(DeviceNode node) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new device runs what it is configured with, so it starts with no restart pending.
    node.activeService = node.service;
    node.activeUpperFilters = node.upperFilters;
    node.restartPending = false;
    devices_.push_back(std::move(node));
}

bool HostDeviceManager::SetPresent(const std::string& instanceId, bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceNode& d : devices_) {
        // The first device whose instance id matches, ignoring case, is changed. The call returns
        // false when none matches.
        if (SameText(d.instanceId, instanceId)) {
            d.present = present;
            return true;
        }
    }
    return false;
}

bool HostDeviceManager::SetStoppable(const std::string& instanceId, bool stoppable) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceNode& d : devices_) {
        if (SameText(d.instanceId, instanceId)) {
            d.stoppable = stoppable;
            return true;
        }
    }
    return false;
}

std::optional<DeviceNode> HostDeviceManager::Device(const std::string& instanceId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const DeviceNode& d : devices_) {
        if (SameText(d.instanceId, instanceId)) {
            return d;
        }
    }
    return std::nullopt;
}

std::vector<DeviceNode> HostDeviceManager::Devices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

void HostDeviceManager::SetAdministrator(bool administrator) {
    std::lock_guard<std::mutex> lock(mutex_);
    administrator_ = administrator;
}

void HostDeviceManager::SetClassDevsFail(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    classDevsFail_ = fail;
}

// Applies each pending configuration and records a Boot change for it. It never calls the
// OnRestart hook, and devices with nothing pending are left untouched.
void HostDeviceManager::Boot() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceNode& d : devices_) {
        if (!d.restartPending) {
            continue;
        }
        d.activeService = d.service;
        d.activeUpperFilters = d.upperFilters;
        d.restartPending = false;
        DeviceChange change;
        change.kind = DeviceChange::Kind::Boot;
        change.instanceId = d.instanceId;
        change.upperFilters = d.activeUpperFilters;
        changes_.push_back(change);
    }
}

void HostDeviceManager::OnRestart(std::function<void(const DeviceNode&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onRestart_ = std::move(hook);
}

std::vector<UpdateCall> HostDeviceManager::UpdateCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<DeviceChange> HostDeviceManager::Changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void HostDeviceManager::ClearChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The update call log is cleared along with the change log.
    changes_.clear();
    calls_.clear();
}

std::size_t HostDeviceManager::OpenSetCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sets_.size();
}

} // namespace host
