// A simulated desktop for the favourites library: its own hive, session, dialog manager, shell and
// input, and the library loaded on them.
#pragma once

#include "ZYRFavorite/favorite_app.h"
#include "ZYRFavorite/favorite_host.h"
#include "ZYRFavorite/favorite_list.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_input.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_shell.h"
#include "platform/host/host_user_desktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace favtest {

constexpr const char* kKeyPath = "HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite";

// Narrow text as the hive stores it (ASCII test paths).
inline std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Seeds the key with raw values through the narrow calls, as another program would.
class Hive {
public:
    explicit Hive(host::HostRegistry& registry) : registry_(registry) {}
    ports::RegKey Key() {
        ports::RegKey key = ports::kNoKey;
        registry_.RegCreateKeyExA(ports::kHkeyCurrentUser, "Software\\Morvanta\\Favorite",
                                  ports::kKeyAllAccess, &key, nullptr);
        return key;
    }
    void Raw(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
        ports::RegKey key = Key();
        registry_.RegSetValueExA(key, name.c_str(), type, data.empty() ? nullptr : data.data(),
                                 static_cast<std::uint32_t>(data.size()));
        registry_.RegCloseKey(key);
    }
    void Count(std::uint32_t count) {
        Raw("IndexCount", ports::kRegDword,
            {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
             static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)});
    }
    // A REG_SZ with its zero (or without it when `terminated` is false).
    void Path(int index, const std::string& path, bool terminated = true) {
        std::vector<std::uint8_t> bytes(path.begin(), path.end());
        if (terminated) {
            bytes.push_back(0);
        }
        Raw(std::to_string(index), ports::kRegSz, bytes);
    }
    void List(const std::vector<std::string>& paths) {
        Count(static_cast<std::uint32_t>(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Path(static_cast<int>(i), paths[i]);
        }
    }
    // The value names of the key in order, and one value as narrow text (empty when missing).
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const host::RegValue& value : registry_.Values(kKeyPath)) {
            names.push_back(value.name);
        }
        return names;
    }
    std::optional<std::uint32_t> CountValue() const {
        auto value = registry_.ReadValue(kKeyPath, "IndexCount");
        if (!value || value->type != ports::kRegDword || value->data.size() != 4) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
                                          (value->data[3] << 24));
    }
    std::string PathValue(int index) const {
        auto value = registry_.ReadValue(kKeyPath, std::to_string(index));
        if (!value) {
            return std::string();
        }
        std::string text(value->data.begin(), value->data.end());
        return text.substr(0, text.find('\0'));
    }

private:
    host::HostRegistry& registry_;
};

// The library on a desktop of its own.
class FavoritesDesktop {
public:
    FavoritesDesktop()
        : dialogs(&windows), shell(&dialogs), session(host::SchedulerMode::Deterministic, &windows) {
        dialogs.SetPathExists([this](const std::wstring& path) { return shell.Exists(path); });
        dialogs.SetUiLanguage(0x0409);
        zyrfav::RegisterFavoriteResources(dialogs);
        zyrfav::Platform platform;
        platform.Registry = &registry;
        platform.Sync = &session.Sync();
        platform.Dialogs = &dialogs;
        platform.Shell = &shell;
        platform.Input = &input;
        platform.Instance = zyrfav::kHostInstance;
        zyrfav::LoadLibraryOn(platform);
    }
    ~FavoritesDesktop() { zyrfav::UnloadLibrary(); }

    // The rows a view of the innermost dialog shows, first lines only.
    static std::vector<std::wstring> RowNames(const host::DialogView& view, int list) {
        std::vector<std::wstring> names;
        const host::ControlView* control = view.Control(list);
        if (control == nullptr) {
            return names;
        }
        for (const std::wstring& row : control->rows) {
            names.push_back(row.substr(0, row.find(L'\n')));
        }
        return names;
    }

    // Runs a Look step that keeps the view it saw.
    void LookInto(std::vector<host::DialogView>* views) {
        dialogs.Look([this, views](ports::WindowHandle window) {
            auto view = dialogs.View(window);
            if (view) {
                views->push_back(*view);
            }
        });
    }

    host::HostRegistry registry;
    host::HostDesktop windows;
    host::HostDialogs dialogs;
    host::HostShell shell;
    host::HostInput input;
    host::UserDesktop session;
    Hive hive{registry};
};

} // namespace favtest
