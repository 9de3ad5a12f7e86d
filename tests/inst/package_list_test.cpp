// The package list that both the Windows setup script and the simulator's `install package` are
// made from: the real file, held against the deferred-deletion library's list of files and the
// uninstaller's entries, and the reader's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZYRUninst/package_files.h"
#include "platform/host/host_device_manager.h"
#include "setup/package_list.h"

namespace {

std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(ZYR_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& values, const std::string& name) {
    for (const auto& [n, v] : values) {
        if (n == name) {
            return v;
        }
    }
    return "<missing>";
}

TEST(PackageList, TheDeferredDeletionRemovesExactlyTheFilesTheSetupInstalls) {
    zyrsetup::PackageList list;
    std::string error;
    ASSERT_TRUE(zyrsetup::ParsePackageList(ReadSourceFile("setup/package.list"), &list, &error)) << error;

    std::vector<std::string> installed = list.Files;
    std::vector<std::string> deleted;
    for (const wchar_t* name : zyruninst::kPackageFiles) {
        deleted.push_back(Narrow(name));
    }
    std::sort(installed.begin(), installed.end());
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(installed, deleted);
    EXPECT_EQ("\\" + list.Folder, Narrow(zyruninst::kPackageFolder));
    // The uninstaller's presence file and the program the Run value starts are among the files.
    for (const std::string& needed : {std::string("ZYRUninst.dll"), list.Start, list.Driver}) {
        EXPECT_NE(std::find(list.Files.begin(), list.Files.end(), needed), list.Files.end()) << needed;
    }
}

TEST(PackageList, RegistrationsNameTheInstalledPrograms) {
    zyrsetup::PackageList list;
    std::string error;
    ASSERT_TRUE(zyrsetup::ParsePackageList(ReadSourceFile("setup/package.list"), &list, &error)) << error;
    const std::string folder = "C:\\Program Files\\" + list.Folder;
    const auto expand = [&](const std::string& text) {
        return zyrsetup::ExpandPackageText(text, folder, list.Version);
    };
    EXPECT_EQ(expand(ValueOf(list.Run, "ZYRCtrl")), "\"" + folder + "\\ZYRCtrl.exe\"");
    EXPECT_EQ(expand(ValueOf(list.Uninstall, "UninstallString")), "\"" + folder + "\\ZYRUninst.exe\"");
    // The uninstaller is silent when its trimmed command line ends in "/s".
    EXPECT_EQ(expand(ValueOf(list.Uninstall, "QuietUninstallString")),
              "\"" + folder + "\\ZYRUninst.exe\" /s");
    EXPECT_EQ(expand(ValueOf(list.Uninstall, "DisplayName")), "ZYR Ware");
    EXPECT_EQ(expand(ValueOf(list.Uninstall, "DisplayVersion")), list.Version);
    EXPECT_EQ(list.Version, "8.0.0.0");
    EXPECT_EQ(list.DriverDate.size(), 10u) << list.DriverDate;
}

// The simulator installs data/zyr_driver.inf as it is, while the Windows INF takes its DriverVer from
// the package list: the three places a version is written must agree.
TEST(PackageList, TheDriverDescriptionAndFactoryValuesCarryThePackageVersion) {
    zyrsetup::PackageList list;
    std::string error;
    ASSERT_TRUE(zyrsetup::ParsePackageList(ReadSourceFile("setup/package.list"), &list, &error)) << error;
    host::DriverPackage package;
    ASSERT_TRUE(host::ParseDriverPackage(ReadSourceFile("data/zyr_driver.inf"), &package, &error)) << error;
    EXPECT_EQ(package.driverVersion, list.Version);
    EXPECT_NE(ReadSourceFile("data/factory.reg").find("\"DriverVersion\"=\"" + list.Version + "\""),
              std::string::npos);
}

TEST(PackageList, MalformedListsAreRefusedWithTheirLine) {
    const std::string good = "version 1.2.3.4 01/02/2026\nfolder F\nfile a.dll\ndriver a.inf\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message; // part of the error; empty: accepted
    };
    const Case cases[] = {
        {"complete", good, ""},
        {"comments and blank lines", "# x\n\n" + good + "  # y\n", ""},
        {"unknown keyword", good + "copy b.dll\n", "line 5: unknown entry 'copy'"},
        {"keyword without value", good + "file\n", "line 5: 'file' needs a value"},
        {"run without command", good + "run ZYRCtrl\n", "line 5: 'run ZYRCtrl' needs a text"},
        {"no driver", "version 1.2.3.4\nfolder F\nfile a.dll\n", "required"},
        {"no file", "version 1.2.3.4\nfolder F\ndriver a.inf\n", "required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zyrsetup::PackageList list;
        std::string error;
        const bool ok = zyrsetup::ParsePackageList(c.text, &list, &error);
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(list.Files, std::vector<std::string>{"a.dll"});
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
    EXPECT_EQ(zyrsetup::ExpandPackageText("{folder}\\{folder}.{version}", "C:\\P", "1"), "C:\\P\\C:\\P.1");
}

} // namespace
