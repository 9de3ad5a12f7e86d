// The package list (setup/package.list) as the host reads it: the simulator's `install package`
// installs from it, and the tests hold the deferred-deletion library's file list against it. The
// Windows build reads the same file in cmake/gen_setup.cmake.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zyrsetup {

struct PackageList {
    std::string Version;    // "8.0.0.0"
    std::string DriverDate; // "12/01/2026"
    std::string Folder;     // "Morvanta"
    std::vector<std::string> Files;
    std::vector<std::pair<std::string, std::string>> Run;       // value name, command
    std::vector<std::pair<std::string, std::string>> Uninstall; // value name, text
    std::string Driver;                                         // the INF's file name
    std::string Start;                                          // the program's file name
};

// `text` with "{folder}" replaced by `folder` and "{version}" by `version`.
inline std::string ExpandPackageText(std::string text, const std::string& folder,
                                     const std::string& version) {
    const std::pair<std::string, std::string> fields[] = {{"{folder}", folder}, {"{version}", version}};
    for (const auto& [field, value] : fields) {
        for (std::size_t at = text.find(field); at != std::string::npos;
             at = text.find(field, at + value.size())) {
            text.replace(at, field.size(), value);
        }
    }
    return text;
}

// Reads the list; false with a message naming the line when a line is not understood or a
// required entry (version, folder, driver, one file at least) is missing.
inline bool ParsePackageList(const std::string& text, PackageList* out, std::string* error) {
    PackageList list;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    const auto fail = [&](const std::string& message) {
        *error = "package list line " + std::to_string(number) + ": " + message;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') {
            continue;
        }
        std::string first;
        words >> first;
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(" \t"));
        if (first.empty()) {
            return fail("'" + keyword + "' needs a value");
        }
        if (keyword == "version") {
            list.Version = first;
            list.DriverDate = rest;
        } else if (keyword == "folder") {
            list.Folder = first;
        } else if (keyword == "file") {
            list.Files.push_back(first);
        } else if (keyword == "run" || keyword == "uninstall") {
            if (rest.empty()) {
                return fail("'" + keyword + " " + first + "' needs a text");
            }
            (keyword == "run" ? list.Run : list.Uninstall).push_back({first, rest});
        } else if (keyword == "driver") {
            list.Driver = first;
        } else if (keyword == "start") {
            list.Start = first;
        } else {
            return fail("unknown entry '" + keyword + "'");
        }
    }
    if (list.Version.empty() || list.Folder.empty() || list.Driver.empty() || list.Files.empty()) {
        *error = "package list: version, folder, driver and at least one file are required";
        return false;
    }
    *out = std::move(list);
    return true;
}

} // namespace zyrsetup
