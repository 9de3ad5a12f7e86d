// The favourites library as the control center uses it, loaded from the package folder and bound by
// name, under Wine: its dialogs built from the DLL's own resources in every language, the settings
// dialog and the pop-up run through the exports and worked by a user script, the owner-drawn rows
// as the list box shows them, and the registry list written back on Save.
//
// The user script runs inside the dialogs' own modal loops, on the test's thread: a hook sees each
// dialog's WM_INITDIALOG and posts it a private message, and a message hook takes that message out
// of the loop and runs the next step of the script, which posts the following one. Nothing waits
// for time to pass.
#include "ZYRFavorite/favorite_resources.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <dlgs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using SetFavoriteHWndFn = std::int32_t (*)(HWND);
using FavoriteRunFn = std::int32_t (*)();

constexpr UINT kStepMessage = WM_APP + 0x2A7;
constexpr const wchar_t* kFavoriteKey = L"Software\\Morvanta\\Favorite";

// ---- The user script ----------------------------------------------------------------------------

using Step = std::function<void(HWND dialog)>;

std::deque<Step> g_steps;
std::vector<HWND> g_opened;      // favourites dialogs in the order they opened
std::vector<HWND> g_openNow;     // every top-level dialog open now (the open-file dialog too), innermost last
HWND g_openFileDialog = nullptr; // the last open-file dialog seen
HHOOK g_initHook = nullptr;
HHOOK g_messageHook = nullptr;

bool IsFavoritesDialog(HWND window) {
    return ::GetDlgItem(window, zyrfav::kSettingsList) != nullptr ||
           ::GetDlgItem(window, zyrfav::kPopupList) != nullptr;
}

bool IsTopLevelDialog(HWND window) {
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    return std::wstring(className) == L"#32770" && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0;
}

HWND g_waitingForShow = nullptr; // opened, but the dialog manager has not shown it yet

// The script starts once the dialog is on the screen: the dialog manager shows a modal dialog only
// when its loop first runs out of messages, unless WM_INITDIALOG showed it already.
LRESULT CALLBACK AfterWindowProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (sent->message == WM_INITDIALOG && IsTopLevelDialog(sent->hwnd)) {
            if (IsFavoritesDialog(sent->hwnd)) {
                g_opened.push_back(sent->hwnd);
            } else {
                g_openFileDialog = sent->hwnd;
            }
            g_openNow.push_back(sent->hwnd);
            if (::IsWindowVisible(sent->hwnd)) {
                ::PostMessageW(sent->hwnd, kStepMessage, 0, 0);
            } else {
                g_waitingForShow = sent->hwnd;
            }
        } else if (sent->message == WM_SHOWWINDOW && sent->wParam != 0 && sent->hwnd == g_waitingForShow) {
            g_waitingForShow = nullptr;
            ::PostMessageW(sent->hwnd, kStepMessage, 0, 0);
        } else if (sent->message == WM_NCDESTROY) {
            for (auto it = g_openNow.begin(); it != g_openNow.end(); ++it) {
                if (*it == sent->hwnd) {
                    g_openNow.erase(it);
                    break;
                }
            }
        }
    }
    return ::CallNextHookEx(g_initHook, code, wParam, lParam);
}

LRESULT CALLBACK BeforeDispatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        if (msg->message == kStepMessage) {
            const HWND dialog = msg->hwnd;
            msg->message = WM_NULL; // the dialog never sees the script's messages
            // A step for a dialog that has closed meanwhile, or that has another dialog over it, is
            // dropped.
            if (!g_steps.empty() && ::IsWindow(dialog) && !g_openNow.empty() && g_openNow.back() == dialog) {
                const Step step = g_steps.front();
                g_steps.pop_front();
                step(dialog);
                ::PostMessageW(dialog, kStepMessage, 0, 0);
            }
        }
    }
    return ::CallNextHookEx(g_messageHook, code, wParam, lParam);
}

// Clicks a button as the user would: the dialog gets WM_COMMAND (id, BN_CLICKED) from the control.
void Click(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Selects a row as a click on it would: the selection moves, then LBN_SELCHANGE.
void SelectRow(HWND dialog, int list, int row) {
    ::SendDlgItemMessageW(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, list)));
}

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

std::vector<std::wstring> Rows(HWND dialog, int list) {
    std::vector<std::wstring> rows;
    const LRESULT count = ::SendDlgItemMessageW(dialog, list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendDlgItemMessageW(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        ::SendDlgItemMessageW(dialog, list, LB_GETTEXT, static_cast<WPARAM>(i),
                              reinterpret_cast<LPARAM>(&text[0]));
        text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        rows.push_back(text);
    }
    return rows;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// ---- The registry list --------------------------------------------------------------------------

void DeleteFavoriteKey() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kFavoriteKey);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kFavoriteKey);
}

void WriteFavorites(DWORD indexCount, const std::vector<std::wstring>& paths) {
    DeleteFavoriteKey();
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kFavoriteKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, L"IndexCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&indexCount),
                     sizeof(indexCount));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::wstring name = std::to_wstring(i);
        if (!paths[i].empty()) {
            ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(paths[i].c_str()),
                             static_cast<DWORD>((paths[i].size() + 1) * sizeof(wchar_t)));
        }
    }
    ::RegCloseKey(key);
}

struct StoredList {
    bool keyExists = false;
    DWORD indexCount = 0;
    std::vector<std::wstring> values; // "0", "1", ... while they exist
    DWORD valueCount = 0;             // every value of the key, IndexCount included
};

StoredList ReadFavorites() {
    StoredList list;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kFavoriteKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return list;
    }
    list.keyExists = true;
    DWORD size = sizeof(list.indexCount);
    ::RegQueryValueExW(key, L"IndexCount", nullptr, nullptr, reinterpret_cast<BYTE*>(&list.indexCount),
                       &size);
    for (int i = 0;; ++i) {
        wchar_t path[1024] = {};
        DWORD bytes = sizeof(path) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(key, std::to_wstring(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path),
                               &bytes) != ERROR_SUCCESS) {
            break;
        }
        list.values.push_back(path);
    }
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &list.valueCount, nullptr,
                       nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    return list;
}

std::wstring WindowsFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    ::GetWindowsDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

std::wstring SystemFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

// The row the library should show for `path`: the shell's display name, a line feed, its type name.
std::wstring ShellRow(const std::wstring& path) {
    SHFILEINFOW info = {};
    ::SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_DISPLAYNAME | SHGFI_TYPENAME);
    return std::wstring(info.szDisplayName) + L"\n" + info.szTypeName;
}

// ---- The fixture --------------------------------------------------------------------------------

class FavoriteLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(ZYR_WINE_PACKAGE_DIR "/ZYRFavorite.dll");
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
        setOwner_ = Bind<SetFavoriteHWndFn>("SetFavoriteHWnd");
        show_ = Bind<FavoriteRunFn>("FavoriteShow");
        setting_ = Bind<FavoriteRunFn>("FavoriteSetting");
        ASSERT_TRUE(setOwner_ != nullptr && show_ != nullptr && setting_ != nullptr);
        g_steps.clear();
        g_opened.clear();
        g_openNow.clear();
        g_openFileDialog = nullptr;
        g_waitingForShow = nullptr;
        g_initHook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, AfterWindowProc, nullptr, ::GetCurrentThreadId());
        g_messageHook = ::SetWindowsHookExW(WH_GETMESSAGE, BeforeDispatch, nullptr, ::GetCurrentThreadId());
        ASSERT_TRUE(g_initHook != nullptr && g_messageHook != nullptr);
        notepad_ = WindowsFile(L"notepad.exe");
        regedit_ = WindowsFile(L"regedit.exe");
        winver_ = SystemFile(L"winver.exe");
        for (const std::wstring* path : {&notepad_, &regedit_, &winver_}) {
            ASSERT_NE(::GetFileAttributesW(path->c_str()), INVALID_FILE_ATTRIBUTES) << Narrow(*path);
        }
        registryEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, L"Global\\QorWaitRegistryEvent");
        ASSERT_NE(registryEvent_, nullptr);
    }
    void TearDown() override {
        // A script step that failed an assertion may have left its dialog open: the steps that
        // remain are dropped and the close box ends it, so the next test starts clean.
        g_steps.clear();
        if (g_initHook != nullptr) {
            ::UnhookWindowsHookEx(g_initHook);
        }
        if (g_messageHook != nullptr) {
            ::UnhookWindowsHookEx(g_messageHook);
        }
        g_initHook = g_messageHook = nullptr;
        if (registryEvent_ != nullptr) {
            ::CloseHandle(registryEvent_);
        }
        DeleteFavoriteKey();
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    template <typename Fn>
    Fn Bind(const char* name) {
        FARPROC proc = ::GetProcAddress(module_, name);
        EXPECT_NE(proc, nullptr) << name;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    }
    // Runs the script, then the last step closes the dialog with its close box if it has not ended.
    std::int32_t RunSettings(std::vector<Step> steps) {
        g_steps.clear();
        g_opened.clear();
        g_openNow.clear();
        g_openFileDialog = nullptr;
        for (Step& step : steps) {
            g_steps.push_back(std::move(step));
        }
        g_steps.push_back([](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
        return setting_();
    }

    HMODULE module_ = nullptr;
    SetFavoriteHWndFn setOwner_ = nullptr;
    FavoriteRunFn show_ = nullptr;
    FavoriteRunFn setting_ = nullptr;
    std::wstring notepad_;
    std::wstring regedit_;
    std::wstring winver_;
    HANDLE registryEvent_ = nullptr;
};

// ---- Resources ----------------------------------------------------------------------------------

INT_PTR CALLBACK InertDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

const wchar_t* ClassOf(ports::ControlClass controlClass) {
    switch (controlClass) {
    case ports::ControlClass::Button:
        return L"Button";
    case ports::ControlClass::ListBox:
        return L"ListBox";
    case ports::ControlClass::Static:
        return L"Static";
    }
    return L"";
}

// ---- Dialog templates as stored in the image (DLGTEMPLATEEX) ----

struct StoredItem {
    std::uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::wstring className; // a predefined class by name ("Button") whether stored as name or atom
    std::wstring text;
};
struct StoredDialog {
    std::uint32_t style = 0;
    int cx = 0, cy = 0;
    std::wstring caption;
    int fontSize = 0;
    std::wstring fontName;
    std::vector<StoredItem> items;
};

// Reads a name-or-ordinal field; ordinals of the predefined control classes come back as names.
std::wstring ReadNameOrOrdinal(const WORD*& p) {
    if (*p == 0x0000) {
        ++p;
        return L"";
    }
    if (*p == 0xFFFF) {
        const WORD atom = p[1];
        p += 2;
        switch (atom) {
        case 0x0080:
            return L"Button";
        case 0x0082:
            return L"Static";
        case 0x0083:
            return L"ListBox";
        default:
            return L"#" + std::to_wstring(atom);
        }
    }
    std::wstring text;
    while (*p != 0) {
        text.push_back(static_cast<wchar_t>(*p++));
    }
    ++p;
    return text;
}

bool ParseDialogEx(const void* resource, DWORD size, StoredDialog* dialog) {
    const auto* begin = static_cast<const BYTE*>(resource);
    const WORD* p = static_cast<const WORD*>(resource);
    if (size < 26 || p[0] != 1 || p[1] != 0xFFFF) {
        return false; // not a DIALOGEX
    }
    auto dword = [&](int wordIndex) {
        return static_cast<std::uint32_t>(p[wordIndex] | (p[wordIndex + 1] << 16));
    };
    dialog->style = dword(6);
    const int count = p[8];
    dialog->cx = static_cast<short>(p[11]);
    dialog->cy = static_cast<short>(p[12]);
    p += 13;
    ReadNameOrOrdinal(p); // menu
    ReadNameOrOrdinal(p); // class
    dialog->caption = ReadNameOrOrdinal(p);
    if ((dialog->style & DS_SETFONT) != 0) {
        dialog->fontSize = p[0];
        p += 3; // size, weight, italic and charset
        dialog->fontName = ReadNameOrOrdinal(p);
    }
    for (int i = 0; i < count; ++i) {
        const std::uintptr_t offset = reinterpret_cast<const BYTE*>(p) - begin;
        p = reinterpret_cast<const WORD*>(begin + ((offset + 3) & ~static_cast<std::uintptr_t>(3)));
        if (reinterpret_cast<const BYTE*>(p) - begin + 24 > static_cast<std::intptr_t>(size)) {
            return false;
        }
        StoredItem item;
        item.style = dword(4);
        item.x = static_cast<short>(p[6]);
        item.y = static_cast<short>(p[7]);
        item.cx = static_cast<short>(p[8]);
        item.cy = static_cast<short>(p[9]);
        item.id = static_cast<int>(dword(10));
        p += 12;
        item.className = ReadNameOrOrdinal(p);
        item.text = ReadNameOrOrdinal(p);
        p += 1 + (*p + 1) / 2; // extra data: its size in bytes, then the bytes
        dialog->items.push_back(item);
    }
    return true;
}

// Every dialog in every language as stored in the image: styles, size, caption, font and each
// control in tab order with its class, identifier, text, styles and place, against the tables.
TEST_F(FavoriteLibrary, StoredDialogTemplatesInEveryLanguageMatchTheTables) {
    for (const zyrfav::FavoriteTextSet& texts : zyrfav::kFavoriteTextSets) {
        for (const zyrfav::FavoriteDialogLayout* layout : {&zyrfav::kSettingsLayout, &zyrfav::kPopupLayout}) {
            SCOPED_TRACE("language " + std::to_string(texts.Language) + ", dialog " +
                         std::to_string(layout->ResourceId));
            HRSRC found =
                ::FindResourceExW(module_, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(layout->ResourceId),
                                  texts.Language); // RT_DIALOG
            ASSERT_NE(found, nullptr);
            StoredDialog stored;
            ASSERT_TRUE(ParseDialogEx(::LockResource(::LoadResource(module_, found)),
                                      ::SizeofResource(module_, found), &stored));
            EXPECT_EQ(stored.style & ~static_cast<std::uint32_t>(DS_SETFONT), layout->Style & ~DS_SETFONT);
            EXPECT_EQ(stored.cx, zyrfav::DialogWidth(*layout, texts.Language));
            EXPECT_EQ(stored.cy, layout->Cy);
            EXPECT_TRUE(stored.caption == texts.Texts[zyrfav::kTextTitle]) << Narrow(stored.caption);
            EXPECT_EQ(stored.fontSize, layout->FontSize);
            EXPECT_TRUE(stored.fontName == layout->FontName);
            ASSERT_EQ(stored.items.size(), static_cast<std::size_t>(layout->ItemCount));
            for (int i = 0; i < layout->ItemCount; ++i) {
                const zyrfav::FavoriteItemLayout item = zyrfav::PlacedItem(*layout, i, texts.Language);
                const StoredItem& got = stored.items[static_cast<std::size_t>(i)];
                SCOPED_TRACE("control " + std::to_string(i));
                EXPECT_EQ(::lstrcmpiW(got.className.c_str(), ClassOf(item.Class)), 0)
                    << Narrow(got.className);
                EXPECT_EQ(got.id, item.Id);
                EXPECT_EQ(got.style, item.Style | WS_CHILD | WS_VISIBLE);
                EXPECT_EQ(got.x, item.X);
                EXPECT_EQ(got.y, item.Y);
                EXPECT_EQ(got.cx, item.Cx);
                EXPECT_EQ(got.cy, item.Cy);
                const std::wstring text = item.Text == zyrfav::kNoText ? L"" : texts.Texts[item.Text];
                EXPECT_TRUE(got.text == text) << Narrow(got.text);
            }
        }
    }
}

// The dialog manager builds the dialogs from those resources (a few languages, right-to-left and
// East Asian among them): caption, controls in template order with class, identifier, text, styles
// and place in pixels.
TEST_F(FavoriteLibrary, DialogManagerBuildsTheDialogsFromTheResources) {
    for (const zyrfav::FavoriteTextSet& texts : zyrfav::kFavoriteTextSets) {
        if (texts.Language != 1033 && texts.Language != 1025 && texts.Language != 1041 &&
            texts.Language != 20) {
            continue;
        }
        for (const zyrfav::FavoriteDialogLayout* layout : {&zyrfav::kSettingsLayout, &zyrfav::kPopupLayout}) {
            SCOPED_TRACE("language " + std::to_string(texts.Language) + ", dialog " +
                         std::to_string(layout->ResourceId));
            HRSRC found =
                ::FindResourceExW(module_, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(layout->ResourceId),
                                  texts.Language); // RT_DIALOG
            ASSERT_NE(found, nullptr);
            const auto* resource =
                static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(module_, found)));
            ASSERT_NE(resource, nullptr);
            const HWND dialog = ::CreateDialogIndirectParamW(module_, resource, nullptr, InertDialog, 0);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(WindowText(dialog) == texts.Texts[zyrfav::kTextTitle]) << Narrow(WindowText(dialog));
            const LONG style = ::GetWindowLongW(dialog, GWL_STYLE);
            EXPECT_EQ(static_cast<std::uint32_t>(style) & (WS_POPUP | WS_CAPTION | WS_SYSMENU),
                      static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU));
            RECT client = {};
            ::GetClientRect(dialog, &client);
            RECT size = {0, 0, zyrfav::DialogWidth(*layout, texts.Language), layout->Cy};
            ::MapDialogRect(dialog, &size);
            EXPECT_EQ(client.right, size.right);
            EXPECT_EQ(client.bottom, size.bottom);

            HWND child = ::GetWindow(dialog, GW_CHILD);
            for (int i = 0; i < layout->ItemCount; ++i, child = ::GetWindow(child, GW_HWNDNEXT)) {
                const zyrfav::FavoriteItemLayout item = zyrfav::PlacedItem(*layout, i, texts.Language);
                SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(item.Id));
                ASSERT_NE(child, nullptr);
                wchar_t className[64] = {};
                ::GetClassNameW(child, className, 64);
                EXPECT_EQ(::lstrcmpiW(className, ClassOf(item.Class)), 0) << Narrow(className);
                if (item.Id != zyrfav::kNoControlId) {
                    EXPECT_EQ(::GetDlgCtrlID(child), item.Id);
                }
                const std::wstring expected = item.Text == zyrfav::kNoText ? L"" : texts.Texts[item.Text];
                if (item.Class != ports::ControlClass::ListBox) {
                    EXPECT_TRUE(WindowText(child) == expected) << Narrow(WindowText(child));
                }
                // A list box takes its border and scroll bar out of its style and draws them itself.
                const std::uint32_t own = item.Class == ports::ControlClass::ListBox
                                              ? ~static_cast<std::uint32_t>(WS_BORDER | WS_VSCROLL)
                                              : ~0u;
                const std::uint32_t wantedStyle = (item.Style | WS_CHILD | WS_VISIBLE) & own;
                const auto childStyle = static_cast<std::uint32_t>(::GetWindowLongW(child, GWL_STYLE));
                EXPECT_EQ(childStyle & wantedStyle, wantedStyle);
                RECT placed = {};
                ::GetWindowRect(child, &placed);
                ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
                // Place and size are each turned into pixels (so right is not the mapped X + Cx).
                RECT wanted = {item.X, item.Y, item.Cx, item.Cy};
                ::MapDialogRect(dialog, &wanted);
                EXPECT_EQ(placed.left, wanted.left);
                EXPECT_EQ(placed.top, wanted.top);
                EXPECT_EQ(placed.right - placed.left, wanted.right);
                EXPECT_EQ(placed.bottom - placed.top, wanted.bottom);
            }
            EXPECT_EQ(child, nullptr) << "more controls than the layout has";
            ::DestroyWindow(dialog);
        }
    }
}

// ---- The settings dialog ------------------------------------------------------------------------

// Opens on the stored list without the missing program, in the language the resource loader
// chose, with every button's text from the same set, and rows drawn by the list's owner.
TEST_F(FavoriteLibrary, SettingsDialogShowsTheStoredProgramsWithTheirShellNames) {
    WriteFavorites(3, {notepad_, L"C:\\no\\such\\program.exe", regedit_});
    setOwner_(nullptr);
    bool looked = false;
    EXPECT_EQ(
        RunSettings({[&](HWND dialog) {
            looked = true;
            const zyrfav::FavoriteTextSet* texts = nullptr;
            for (const zyrfav::FavoriteTextSet& set : zyrfav::kFavoriteTextSets) {
                if (WindowText(dialog) == set.Texts[zyrfav::kTextTitle]) {
                    texts = &set;
                }
            }
            ASSERT_NE(texts, nullptr) << Narrow(WindowText(dialog));
            const std::pair<int, int> buttons[] = {
                {zyrfav::kSettingsSave, zyrfav::kTextSave},
                {zyrfav::kSettingsCancel, zyrfav::kTextCancel},
                {zyrfav::kSettingsAdd, zyrfav::kTextAdd},
                {zyrfav::kSettingsModify, zyrfav::kTextModify},
                {zyrfav::kSettingsDelete, zyrfav::kTextDelete},
                {zyrfav::kSettingsUp, zyrfav::kTextUp},
                {zyrfav::kSettingsDown, zyrfav::kTextDown},
            };
            for (const auto& button : buttons) {
                EXPECT_TRUE(WindowText(::GetDlgItem(dialog, button.first)) == texts->Texts[button.second])
                    << button.first;
            }
            EXPECT_TRUE(::IsWindowVisible(dialog));
            const std::vector<std::wstring> rows = Rows(dialog, zyrfav::kSettingsList);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_TRUE(rows[0] == ShellRow(notepad_)) << Narrow(rows[0]);
            EXPECT_TRUE(rows[1] == ShellRow(regedit_)) << Narrow(rows[1]);
            EXPECT_NE(rows[0].find(L'\n'), std::wstring::npos);
            // The row's height: the larger of text and icon + 4, plus 4; its record is set.
            for (int row = 0; row < 2; ++row) {
                EXPECT_GE(::SendDlgItemMessageW(dialog, zyrfav::kSettingsList, LB_GETITEMHEIGHT, row, 0), 40);
                EXPECT_NE(::SendDlgItemMessageW(dialog, zyrfav::kSettingsList, LB_GETITEMDATA, row, 0), 0);
            }
            // Centred on the screen.
            RECT rect = {};
            ::GetWindowRect(dialog, &rect);
            EXPECT_NEAR((rect.left + rect.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
            EXPECT_NEAR((rect.top + rect.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
        }}),
        1);
    EXPECT_TRUE(looked);
    EXPECT_EQ(g_opened.size(), 1u);
    // Cancel wrote nothing and signalled nothing.
    const StoredList stored = ReadFavorites();
    EXPECT_EQ(stored.indexCount, 3u);
    EXPECT_EQ(::WaitForSingleObject(registryEvent_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The owner draws the selected row in the highlight colours and the others on the window colour.
TEST_F(FavoriteLibrary, SettingsRowsAreDrawnByTheirOwnerWithTheSelectionHighlighted) {
    WriteFavorites(2, {notepad_, regedit_});
    COLORREF selectedPixel = CLR_INVALID;
    COLORREF plainPixel = CLR_INVALID;
    RunSettings({[&](HWND dialog) {
        const HWND list = ::GetDlgItem(dialog, zyrfav::kSettingsList);
        ::SendMessageW(list, LB_SETCURSEL, 1, 0);
        ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        RECT row0 = {};
        RECT row1 = {};
        ::SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0));
        ::SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row1));
        const HDC dc = ::GetDC(list);
        // Near the right end of each row, clear of icon and text.
        plainPixel = ::GetPixel(dc, row0.right - 3, (row0.top + row0.bottom) / 2);
        selectedPixel = ::GetPixel(dc, row1.right - 3, (row1.top + row1.bottom) / 2);
        ::ReleaseDC(list, dc);
    }});
    EXPECT_EQ(selectedPixel, ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(plainPixel, ::GetSysColor(COLOR_WINDOW));
}

// Down on the first row, then Save: the list is written back in the new order without the missing
// program, and the control center's registry event is set.
TEST_F(FavoriteLibrary, SaveWritesTheEditedListAndSignalsTheControlCenter) {
    WriteFavorites(3, {notepad_, L"C:\\no\\such\\program.exe", regedit_});
    std::vector<std::wstring> afterDown;
    EXPECT_EQ(RunSettings(
                  {[&](HWND dialog) {
                       SelectRow(dialog, zyrfav::kSettingsList, 0);
                       Click(dialog, zyrfav::kSettingsDown);
                       afterDown = Rows(dialog, zyrfav::kSettingsList);
                       EXPECT_EQ(::SendDlgItemMessageW(dialog, zyrfav::kSettingsList, LB_GETCURSEL, 0, 0), 1);
                   },
                   [](HWND dialog) { Click(dialog, zyrfav::kSettingsSave); }}),
              1);
    ASSERT_EQ(afterDown.size(), 2u);
    EXPECT_TRUE(afterDown[0] == ShellRow(regedit_));
    const StoredList stored = ReadFavorites();
    ASSERT_TRUE(stored.keyExists);
    EXPECT_EQ(stored.indexCount, 2u);
    ASSERT_EQ(stored.values.size(), 2u);
    EXPECT_TRUE(stored.values[0] == regedit_) << Narrow(stored.values[0]);
    EXPECT_TRUE(stored.values[1] == notepad_) << Narrow(stored.values[1]);
    EXPECT_EQ(stored.valueCount, 3u); // IndexCount, "0", "1"
    EXPECT_EQ(::WaitForSingleObject(registryEvent_, 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

// Edge cases of the stored list, each opened, edited and saved through the export.
TEST_F(FavoriteLibrary, StoredListEdgeCasesRoundTrip) {
    struct Case {
        const char* name;
        DWORD indexCount;
        std::vector<std::wstring> paths;
        std::vector<Step> steps;
        std::size_t rows; // shown when the dialog opened
        std::vector<std::wstring> saved;
    };
    std::vector<std::wstring> twentyFive;
    std::vector<std::wstring> firstTwenty;
    const std::wstring cycle[] = {notepad_, regedit_, winver_};
    for (int i = 0; i < 25; ++i) {
        twentyFive.push_back(cycle[i % 3]);
        if (i < 20) {
            firstTwenty.push_back(cycle[i % 3]);
        }
    }
    std::size_t shown = 0;
    const Step count = [&](HWND dialog) { shown = Rows(dialog, zyrfav::kSettingsList).size(); };
    const Step save = [](HWND dialog) { Click(dialog, zyrfav::kSettingsSave); };
    const Case cases[] = {
        {"25 stored: 20 load and 20 are saved", 25, twentyFive, {count, save}, 20, firstTwenty},
        {"the only row deleted",
         1,
         {winver_},
         {count, [](HWND d) { SelectRow(d, zyrfav::kSettingsList, 0); },
          [](HWND d) { Click(d, zyrfav::kSettingsDelete); }, save},
         1,
         {}},
        {"Up on the first row and Down on the last do nothing",
         2,
         {notepad_, winver_},
         {count,
          [](HWND d) {
              SelectRow(d, zyrfav::kSettingsList, 0);
              Click(d, zyrfav::kSettingsUp);
              SelectRow(d, zyrfav::kSettingsList, 1);
              Click(d, zyrfav::kSettingsDown);
          },
          save},
         2,
         {notepad_, winver_}},
        {"Up on the last row",
         3,
         {notepad_, regedit_, winver_},
         {count, [](HWND d) { SelectRow(d, zyrfav::kSettingsList, 2); },
          [](HWND d) { Click(d, zyrfav::kSettingsUp); }, save},
         3,
         {notepad_, winver_, regedit_}},
        {"IndexCount 2 with only \"0\" present", 2, {regedit_}, {count, save}, 1, {regedit_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFavorites(c.indexCount, c.paths);
        ::ResetEvent(registryEvent_);
        shown = 0;
        EXPECT_EQ(RunSettings(c.steps), 1);
        EXPECT_EQ(shown, c.rows);
        const StoredList stored = ReadFavorites();
        ASSERT_TRUE(stored.keyExists);
        EXPECT_EQ(stored.indexCount, c.saved.size());
        EXPECT_EQ(stored.values, c.saved);
        EXPECT_EQ(stored.valueCount, c.saved.size() + 1);
        EXPECT_EQ(::WaitForSingleObject(registryEvent_, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    }
}

// A second FavoriteSetting after a save shows the saved list.
TEST_F(FavoriteLibrary, ASecondSettingsDialogShowsTheSavedList) {
    WriteFavorites(2, {notepad_, regedit_});
    RunSettings({[](HWND d) { SelectRow(d, zyrfav::kSettingsList, 0); },
                 [](HWND d) { Click(d, zyrfav::kSettingsDelete); },
                 [](HWND d) { Click(d, zyrfav::kSettingsSave); }});
    std::vector<std::wstring> rows;
    RunSettings({[&](HWND d) { rows = Rows(d, zyrfav::kSettingsList); }});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0] == ShellRow(regedit_));
}

// Add runs the system's open-file dialog; what the user picks there is taken only when it is a
// program (extension EXE in any case), and a cancelled dialog changes nothing.
TEST_F(FavoriteLibrary, AddTakesAProgramChosenInTheOpenFileDialog) {
    struct Case {
        const char* name;
        std::wstring typed; // empty: the user cancels
        std::vector<std::wstring> saved;
    };
    const std::wstring winIni = WindowsFile(L"win.ini");
    ASSERT_NE(::GetFileAttributesW(winIni.c_str()), INVALID_FILE_ATTRIBUTES);
    const Case cases[] = {
        {"a program", winver_, {notepad_, winver_}},
        {"a text file", winIni, {notepad_}},
        {"cancelled", L"", {notepad_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFavorites(1, {notepad_});
        std::wstring filter;
        std::size_t rows = 0;
        RunSettings({[](HWND d) { Click(d, zyrfav::kSettingsAdd); },
                     // Runs in the open-file dialog, inside Add.
                     [&](HWND fileDialog) {
                         EXPECT_EQ(fileDialog, g_openFileDialog);
                         wchar_t first[64] = {};
                         const HWND types = ::GetDlgItem(fileDialog, cmb1);
                         if (types != nullptr &&
                             ::SendMessageW(types, CB_GETLBTEXTLEN, 0, 0) < static_cast<LRESULT>(64)) {
                             ::SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
                         }
                         filter = first;
                         if (c.typed.empty()) {
                             ::PostMessageW(fileDialog, WM_COMMAND, IDCANCEL, 0);
                             return;
                         }
                         for (const int box : {cmb13, edt1}) {
                             if (const HWND name = ::GetDlgItem(fileDialog, box)) {
                                 ::SetWindowTextW(name, c.typed.c_str());
                             }
                         }
                         ::PostMessageW(fileDialog, WM_COMMAND, IDOK, 0);
                     },
                     [&](HWND d) {
                         rows = Rows(d, zyrfav::kSettingsList).size();
                         Click(d, zyrfav::kSettingsSave);
                     }});
        ASSERT_NE(g_openFileDialog, nullptr);
        EXPECT_TRUE(filter == L"Executable(*.exe)") << Narrow(filter);
        EXPECT_EQ(rows, c.saved.size());
        EXPECT_EQ(ReadFavorites().values, c.saved);
    }
}

// ---- The pop-up ---------------------------------------------------------------------------------

// The pop-up opens at the cursor with the stored programs; "Add more..." closes it and opens the
// settings dialog, and FavoriteShow returns once that has closed.
TEST_F(FavoriteLibrary, PopupOpensAtTheCursorAndAddMoreOpensTheSettingsDialog) {
    WriteFavorites(3, {winver_, L"", notepad_});
    ASSERT_TRUE(::SetCursorPos(300, 200));
    POINT cursor = {};
    ::GetCursorPos(&cursor);
    RECT popupRect = {};
    std::vector<std::wstring> popupRows;
    std::wstring popupButton;
    std::vector<std::wstring> settingsRows;
    g_steps.push_back([&](HWND popup) {
        ::GetWindowRect(popup, &popupRect);
        popupRows = Rows(popup, zyrfav::kPopupList);
        popupButton = WindowText(::GetDlgItem(popup, zyrfav::kPopupAddMore));
        Click(popup, zyrfav::kPopupAddMore);
    });
    g_steps.push_back([&](HWND settings) {
        settingsRows = Rows(settings, zyrfav::kSettingsList);
        Click(settings, zyrfav::kSettingsCancel);
    });
    EXPECT_EQ(show_(), 1);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_FALSE(::IsWindow(g_opened[0]));
    EXPECT_EQ(popupRect.left, cursor.x - 2);
    EXPECT_EQ(popupRect.top, cursor.y - 2);
    ASSERT_EQ(popupRows.size(), 2u);
    EXPECT_TRUE(popupRows[0] == ShellRow(winver_));
    EXPECT_TRUE(popupRows[1] == ShellRow(notepad_));
    bool knownText = false;
    for (const zyrfav::FavoriteTextSet& set : zyrfav::kFavoriteTextSets) {
        knownText = knownText || popupButton == set.Texts[zyrfav::kTextAddMore];
    }
    EXPECT_TRUE(knownText) << Narrow(popupButton);
    EXPECT_EQ(settingsRows, popupRows);
}

// A click on a row sets the current folder to the program's folder, starts it and closes the pop-up.
TEST_F(FavoriteLibrary, PopupRowStartsTheProgramFromItsFolder) {
    const std::wstring program = SystemFile(L"hostname.exe");
    ASSERT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    WriteFavorites(1, {program});
    wchar_t before[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    std::size_t rows = 0;
    g_steps.push_back([&](HWND popup) {
        rows = Rows(popup, zyrfav::kPopupList).size();
        SelectRow(popup, zyrfav::kPopupList, 0);
    });
    EXPECT_EQ(show_(), 1);
    wchar_t after[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, after);
    ::SetCurrentDirectoryW(before);
    EXPECT_EQ(rows, 1u);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_FALSE(::IsWindow(g_opened[0]));
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(::lstrcmpiW(after, system), 0) << Narrow(after);
}

// ---- The screenshot -----------------------------------------------------------------------------

// Run by tests/win/favorite_screenshot.sh (skipped otherwise): opens the settings dialog on three
// programs with the second selected and, once it is on the screen, tells the script on standard
// output where the dialog is and waits on standard input until the script has taken its picture.
TEST_F(FavoriteLibrary, ScreenshotOfTheSettingsDialog) {
    if (std::getenv("ZYR_SCREENSHOT_HANDSHAKE") == nullptr) {
        GTEST_SKIP() << "run by favorite_screenshot.sh";
    }
    WriteFavorites(3, {notepad_, regedit_, winver_});
    bool shot = false;
    RunSettings({[](HWND dialog) {
                     SelectRow(dialog, zyrfav::kSettingsList, 1);
                     ::SetForegroundWindow(dialog);
                     ::RedrawWindow(dialog, nullptr, nullptr,
                                    RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
                 },
                 [&](HWND dialog) {
                     // A wait of no time hands the painted window to the display before the picture.
                     ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
                     RECT rect = {};
                     ::GetWindowRect(dialog, &rect);
                     std::printf("\nZYR-SCREENSHOT-READY %ld %ld %ld %ld\n", rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top);
                     std::fflush(stdout);
                     char line[64] = {};
                     shot = std::fgets(line, sizeof(line), stdin) != nullptr;
                 }});
    EXPECT_TRUE(shot);
}

} // namespace
