// A simulated machine for the installation tests: hive, file system, process table, device
// manager, session control and window list, each the host's real implementation, plus helpers to
// put the PS/2 pointing device and driver packages in place.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_desktop.h"
#include "platform/host/host_device_manager.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_session_control.h"

namespace insttest {

// The default instance id of the PS/2 device; Filters() looks the device up by it.
constexpr const char* kPs2Id = "ACPI\\PNP0F03\\4&1d401fb5&0";
// The filtered package, whose path is passed as the command line to ZYRInstall and InstallINF.
constexpr const char* kPackageInf = "C:\\Program Files\\Morvanta\\ZYR.inf";
constexpr const char* kStandardInf = "C:\\Windows\\inf\\msmouse.inf";

// A driver package listing `ids`, with the filter when `filter`.
inline std::string PackageText(const std::vector<std::string>& ids, bool filter,
                               const std::string& factory = "") {
    // Builds the text section by section, one HardwareId line per id. For example, {"*PNP0F03"}
    // with filter gives one Models line, then an Install section naming i8042prt and UpperFilter
    // ZYR.
    std::string text =
        "[Version]\nClass = Mouse\nClassGuid = {4D36E96F-E325-11CE-BFC1-08002BE10318}\n[Models]\n";
    for (const std::string& id : ids) {
        text += "HardwareId = " + id + "\n";
    }
    text += "[Install]\nService = i8042prt\n";
    if (filter) {
        text += "UpperFilter = ZYR\n";
    }
    if (!factory.empty()) {
        text += "FactoryValues = " + factory + "\n";
    }
    return text;
}

// The defaults describe a device that both packages list through "*PNP0F03", served by i8042prt.
inline host::DeviceNode Ps2Device(const std::string& instance = kPs2Id,
                                  std::vector<std::string> ids = {"ACPI\\PNP0F03", "*PNP0F03"},
                                  const std::string& service = "i8042prt") {
    host::DeviceNode node;
    node.instanceId = instance;
    node.description = "PS/2 pointing device";
    node.hardwareIds = std::move(ids);
    node.service = service;
    return node;
}

// devices is declared after files and registry, which its constructor takes, so those two are
// built first.
class InstallMachine : public ::testing::Test {
protected:
    host::HostRegistry registry;
    host::HostFiles files;
    host::HostProcesses processes;
    host::HostSessionControl session;
    host::HostDeviceManager devices{files, registry};
    host::HostDesktop desktop;

    // Writes the filtered package at kPackageInf and the plain one at kStandardInf, both listing
    // the same two ids.
    void InstallPackages() {
        ASSERT_TRUE(files.WriteFile(kPackageInf, PackageText({"*PNP0F03", "*PNP0F13"}, true)));
        ASSERT_TRUE(files.WriteFile(kStandardInf, PackageText({"*PNP0F03", "*PNP0F13"}, false)));
    }

    std::vector<std::string> CalledIds() const {
        std::vector<std::string> ids;
        for (const host::UpdateCall& call : devices.UpdateCalls()) {
            ids.push_back(call.hardwareId);
        }
        return ids;
    }

    // The "<no device>" entry lets a test tell a missing device apart from one with no upper
    // filters.
    std::vector<std::string> Filters(const std::string& instance = kPs2Id) const {
        auto node = devices.Device(instance);
        return node ? node->upperFilters : std::vector<std::string>{"<no device>"};
    }
};

} // namespace insttest
