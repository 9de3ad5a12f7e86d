// The control center's desktop side on a simulated user session: the tray icon and its menu in the
// user's language, the hot-key and settings-sheet messages, the gesture cursor window, the poll
// (button swap, USB mice, screen saver, foreground window), the light timer, and the power, session
// and end-of-session notifications for each Windows class.
#include "ZYRCtrl/ctrl_desktop.h"
#include "ctrl_fixture.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_shell.h"
#include "platform/host/host_user_shell.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <set>

namespace zyrctrl::test {
namespace {

using Lines = std::vector<std::string>;

// Exact whole-line match only: a recorded call that merely contains the text, such as one with
// extra arguments, does not count.
bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts exact matches, so a test can tell a call made once from one repeated on every poll.
int CountOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The calls without the light timer's sends.
Lines PollCalls(const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
        // rfind from position 0 can only match at the very start, so this is a starts-with test.
        // Every light-timer send "LightSetting(0, …)" is dropped, while the screen saver's
        // LightSetting(1, …) and LightSetting(2, …) calls stay in the result.
        if (line.rfind("LightSetting(0, ", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Adds up the per-worker running flags in the shared state. The session tests expect 6 right after
// Start and 0 once a disconnect or class 1 lock has stopped them.
int RunningWorkers(CtrlState& state) {
    int running = 0;
    for (const auto& flag : state.WorkerRunning) {
        running += flag.load();
    }
    return running;
}

// ---- Tables ----

TEST(MenuLanguages, LanguagesChooseTheirMenuAndEveryOtherGives161) {
    // Each row pairs a UI language id with the menu resource it must pick. 0, 0xFFFF and 2057
    // stand for ids outside the table, and each is expected to fall back to 161.
    const struct {
        std::uint16_t Language;
        int Resource;
    } cases[] = {{3082, 169}, {1034, 161}, {1033, 161},   {1028, 162}, {3076, 271},
                 {1048, 273}, {0, 161},    {0xFFFF, 161}, {2057, 161}};
    for (const auto& c : cases) {
        // Streaming the language into the failure message identifies the failing row, since the
        // loop has no other trace.
        EXPECT_EQ(MenuResourceFor(c.Language), c.Resource) << c.Language;
    }
}

// Walks every kMenuLanguages entry. Both menu texts must be non-empty, and the lookup must return
// the entry's own resource. The two sets then show that no language and no resource appears twice.
TEST(MenuLanguages, TheTableHasThirtyDistinctLanguagesAndResourcesWithBothTexts) {
    std::set<std::uint16_t> languages;
    std::set<int> resources;
    for (const MenuLanguage& entry : kMenuLanguages) {
        languages.insert(entry.Language);
        resources.insert(entry.Resource);
        EXPECT_GT(std::strlen(entry.Favorites), 0u) << entry.Language;
        EXPECT_GT(std::strlen(entry.Property), 0u) << entry.Language;
        // A round trip through the lookup: if a language id appeared twice with different
        // resources, one of the two entries would fail here.
        EXPECT_EQ(MenuResourceFor(entry.Language), entry.Resource);
    }
    // A set keeps each value once, so its size equals kMenuLanguageCount only when at least that
    // many distinct values were seen; a repeated language or resource makes the set smaller.
    EXPECT_EQ(languages.size(), static_cast<std::size_t>(kMenuLanguageCount));
    EXPECT_EQ(resources.size(), static_cast<std::size_t>(kMenuLanguageCount));
}

TEST(TrayIcons, StatesMapToTheirIconsAndUnlistedCodesToThePlainPad) {
    // Rows pair a tray state with its expected icon. 0x700 gives the same icon as 0, and 0x710 the
    // same as 0x10. Values with no icon of their own (5, -1, 0x7FFFFFFF) all fall back to 230.
    const struct {
        std::int32_t State;
        int Icon;
    } cases[] = {{0, 230},     {0x700, 230}, {1, 173},     {2, 228},     {3, 229},     {4, 227},
                 {0x10, 233},  {0x710, 233}, {0x40, 235},  {0x800, 232}, {0x900, 231}, {0x100, 236},
                 {0x440, 251}, {0x640, 250}, {0x340, 259}, {5, 230},     {-1, 230},    {0x7FFFFFFF, 230}};
    for (const auto& c : cases) {
        // std::hex prints the failing state in hex, matching how the rows are written.
        EXPECT_EQ(TrayIconFor(c.State), c.Icon) << std::hex << c.State;
    }
    // Building a set from kTrayIcons drops repeats, so an equal size means no two tray states load
    // the same icon resource.
    std::set<int> icons(std::begin(kTrayIcons), std::end(kTrayIcons));
    EXPECT_EQ(icons.size(), static_cast<std::size_t>(kTrayIconCount));
}

// ---- The control center with its desktop ----

class DesktopTest : public ControlCenterTest {
protected:
    // The base fixture runs first, then each test gets a fresh simulated registry and file shell
    // wired into the platform. The device-type key is created under the current user because the
    // hot-key handler writes only when that key exists. The hot-key test deletes it to cover the
    // case without stored settings.
    void SetUp() override {
        ControlCenterTest::SetUp();
        registry_ = std::make_unique<host::HostRegistry>();
        files_ = std::make_unique<host::HostShell>();
        platform_.Windows = &windows_;
        platform_.Registry = registry_.get();
        platform_.Shell = files_.get();
        ports::RegKey key = ports::kNoKey;
        // The key is closed right away; only its existence matters to the code under test.
        registry_->RegCreateKeyExA(ports::kHkeyCurrentUser, kDeviceTypeKey, ports::kKeyAllAccess, &key,
                                   nullptr);
        registry_->RegCloseKey(key);
    }

    // Posts to the main window, then runs the desktop until nothing is pending, so every effect of
    // the handler is visible when Post returns.
    void Post(std::uint32_t message, ports::WParam wParam, ports::LParam lParam) {
        desktop_->Messages().PostMessageA(State().MainWindow, message, wParam, lParam);
        desktop_->RunUntilIdle();
    }
    // Advances the virtual clock by 200 ms. The light-timer test places the first poll at 200 ms,
    // so one call covers one poll period and any timers due within it.
    void Poll() { desktop_->RunFor(200 * vclock::kMillisecond); }
    // Returns 0 both for a missing value and for a stored zero. Callers that must tell these apart
    // pass found, which is false when either the key cannot be opened or the query fails.
    std::uint32_t Dword(ports::RegKey root, const std::string& path, const char* name,
                        bool* found = nullptr) {
        ports::RegKey key = ports::kNoKey;
        std::uint32_t value = 0;
        bool ok = false;
        if (registry_->RegOpenKeyExA(root, path.c_str(), ports::kKeyRead, &key) == ports::kErrorSuccess) {
            // The buffer size starts at four bytes. The returned type is read but never checked.
            std::uint32_t size = sizeof value;
            std::uint32_t type = 0;
            ok = registry_->RegQueryValueExA(key, name, &type, reinterpret_cast<std::uint8_t*>(&value),
                                             &size) == ports::kErrorSuccess;
            registry_->RegCloseKey(key);
        }
        if (found != nullptr) {
            *found = ok;
        }
        return value;
    }
    // Writes the mouse enumeration key under local machine: a Count DWORD plus one string value
    // per path, named "0", "1" and so on. A negative count leaves Count unwritten, for the "no
    // Count" row. The key is created, not cleared, so values from an earlier call stay. For
    // example, SetMice({}, 0) only rewrites Count to 0 and leaves the old "0" path.
    void SetMice(const std::vector<std::string>& paths, int count) {
        ports::RegKey key = ports::kNoKey;
        registry_->RegCreateKeyExA(ports::kHkeyLocalMachine, kMouHidEnumKey, ports::kKeyAllAccess, &key,
                                   nullptr);
        if (count >= 0) {
            const auto value = static_cast<std::uint32_t>(count);
            registry_->RegSetValueExA(key, "Count", ports::kRegDword,
                                      reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The length includes the terminating zero, as string registry values are stored with
            // it.
            registry_->RegSetValueExA(key, std::to_string(i).c_str(), ports::kRegSz,
                                      reinterpret_cast<const std::uint8_t*>(paths[i].c_str()),
                                      static_cast<std::uint32_t>(paths[i].size() + 1));
        }
        registry_->RegCloseKey(key);
    }

    // Rebuilt in every SetUp; platform_ keeps raw pointers into them, so those pointers are valid
    // only until the next SetUp.
    std::unique_ptr<host::HostRegistry> registry_;
    std::unique_ptr<host::HostShell> files_;
};

TEST_F(DesktopTest, IconTypesChooseModeAndIcon) {
    // Rows map each icon type to the tray mode and icon it must produce. Type 2 gives mode 0 and
    // no tray icon at all, so the tip and id checks are skipped for it.
    const struct {
        std::int32_t IconType;
        int Mode;
        int Icon; // 0: no icon
    } cases[] = {{0, 1, 230}, {1, 3, 173}, {2, 0, 0}, {3, 4, 229}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.IconType);
        // Each row needs its own fresh fixture, because Start applies IconType only when it runs.
        TearDown();
        SetUp();
        Cmds().Main.IconType = c.IconType;
        Start();
        EXPECT_EQ(TrayMode(State()), c.Mode);
        EXPECT_EQ(TrayIcon(), c.Icon);
        if (c.Icon != 0) {
            EXPECT_EQ(shell_->Tray().Tip, "Oruna Solvane");
            EXPECT_EQ(shell_->Tray().Id, State().Messages.TrayId);
        }
    }
}

TEST_F(DesktopTest, StartUpSetsIcon144AsTheWindowsBigAndSmallIcon) {
    Start();
    // The icon handle is widened through uintptr_t so it can be compared with the recorded lParam.
    // The assertion below ensures a zero handle cannot match an lParam that happens to be 0.
    const auto icon144 = static_cast<ports::LParam>(
        static_cast<std::uintptr_t>(shell_->LoadIconA(ports::kNoModule, kWindowIcon)));
    ASSERT_NE(icon144, 0);
    std::vector<ports::WParam> sizes;
    // Only sent WM_SETICON messages are collected. Each must target the main window with the icon
    // from kWindowIcon, and the sizes must come in the order big, then small.
    for (const host::MessageRecord& record : desktop_->Messages().Log()) {
        if (record.Sent && record.Message == ports::kWmSetIcon) {
            EXPECT_EQ(record.Window, State().MainWindow);
            EXPECT_EQ(record.lParam, icon144);
            sizes.push_back(record.wParam);
        }
    }
    EXPECT_EQ(sizes, (std::vector<ports::WParam>{ports::kIconBig, ports::kIconSmall}));
    // Start loads every tray icon and stores the handles in the same order as kTrayIcons.
    for (int i = 0; i < kTrayIconCount; ++i) {
        EXPECT_EQ(State().Desk.TrayIcons[i], shell_->LoadIconA(ports::kNoModule, kTrayIcons[i])) << i;
    }
}

TEST_F(DesktopTest, UnknownIconTypeLeavesModeAndIconAlone) {
    Cmds().Main.IconType = 1;
    Start();
    ASSERT_EQ(TrayIcon(), 173);
    // 4, -1 and 99 lie outside the types 0 to 3 covered above. The mode (3) and icon (173) set by
    // IconType 1 must survive each of them.
    for (std::int32_t bad : {4, -1, 99}) {
        ApplyIconType(State(), bad);
        EXPECT_EQ(TrayMode(State()), 3) << bad;
        EXPECT_EQ(TrayIcon(), 173) << bad;
    }
}

TEST_F(DesktopTest, TheErrorIconStaysThroughLaterRefreshesButGoesAtDelete) {
    // A dispatch result of 0 leaves Ready at 0 and puts up icon 228. Neither a later icon type nor
    // a tray add replaces that icon; only a tray delete removes it.
    Cmds().DispatchResult = 0;
    Start();
    EXPECT_EQ(State().Ready, 0);
    EXPECT_EQ(TrayIcon(), 228);
    ApplyIconType(State(), 1);
    SetTrayState(State(), 0x100, kTrayAdd);
    EXPECT_EQ(TrayIcon(), 228);
    SetTrayState(State(), 0, kTrayDelete);
    EXPECT_FALSE(shell_->Tray().Present);
}

TEST_F(DesktopTest, ADynamicIconFollowsTheSolvaneZonesAndTheDisabledIconDoesNot) {
    Start();
    SetSolvane(3); // Finger1_1
    // A touch zone must show an icon other than the plain pad (230) and must not remove the icon.
    const int touched = TrayIcon();
    EXPECT_NE(touched, 230);
    EXPECT_NE(touched, 0);

    TearDown();
    SetUp();
    // The pad is disabled only when this setting is 1 and the poll counts a mouse. The poll then
    // sends DisableWhenUSBMouse(1), and icon 227 (mode 2) stays through later touches and button
    // zones.
    Cmds().Main.DisableWhenDetectUSBMouse = 1;
    SetMice({"HID\\VID_1234&PID_0001\\7&1"}, 1);
    Start();
    Poll();
    EXPECT_EQ(State().UsbMouse.load(), 1);
    EXPECT_EQ(TrayIcon(), 227);
    EXPECT_EQ(TrayMode(State()), 2);
    SetSolvane(3);
    SetSolvane(10); // Button_Left
    EXPECT_EQ(TrayIcon(), 227);
    EXPECT_TRUE(Contains(Cmds().Calls, "DisableWhenUSBMouse(1)"));
}

TEST_F(DesktopTest, UsbMiceAreCountedWithoutTheIgnoredOnes) {
    // Rows combine mouse paths, the Count value and ignore fragments. The rows expect fragments to
    // match anywhere in a path, in any letter case. Without a Count value the result is 0 even
    // when a path exists. An empty path is not matched by any fragment, so it counts as a mouse.
    // More ignores than mice still yields 0.
    const struct {
        const char* Name;
        std::vector<std::string> Paths;
        int Count; // -1: no Count value
        std::vector<std::string> Ignore;
        bool Key;
        int Present;
    } cases[] = {
        {"one plain mouse", {"HID\\VID_1111&PID_2222\\1"}, 1, {"vid_9999"}, true, 1},
        {"one ignored mouse", {"HID\\VID_9999&PID_0001\\1"}, 1, {"vid_9999"}, true, 0},
        {"ignored in other case", {"hid\\Vid_9999&pid_0001\\1"}, 1, {"VID_9999"}, true, 0},
        {"two, one ignored",
         {"HID\\VID_9999&PID_0001\\1", "HID\\VID_1111&PID_2222\\1"},
         2,
         {"VID_9999"},
         true,
         1},
        {"no key", {}, 0, {}, false, 0},
        {"no Count", {"HID\\VID_1111&PID_2222\\1"}, -1, {}, true, 0},
        {"more ignores than mice",
         {"HID\\VID_9999&PID_0001\\1"},
         1,
         {"VID_9999", "PID_0001", "X", "Y"},
         true,
         0},
        {"empty path not matched", {""}, 1, {"VID_9999"}, true, 1},
        // A path holding two listed fragments leaves the count once: the real mouse beside it stays.
        {"two fragments in one path",
         {"HID\\VID_1111&PID_2222\\1", "HID\\ConvertedDevice&IG_01\\5"},
         2,
         {"ConvertedDevice", "IG_01"},
         true,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Cmds().Main.DisableWhenDetectUSBMouse = 1;
        // The ignore count is set to the number of names, and the names are filled by index, so
        // each row's list must fit in Names.
        Cmds().HidIgnore.Count = static_cast<std::int32_t>(c.Ignore.size());
        for (std::size_t i = 0; i < c.Ignore.size(); ++i) {
            Cmds().HidIgnore.Names[i] = c.Ignore[i];
        }
        if (c.Key) {
            SetMice(c.Paths, c.Count);
        }
        Start();
        Poll();
        EXPECT_EQ(State().UsbMouse.load(), c.Present);
        // A counted mouse shows the disabled-pad icon 227; otherwise the plain 230 stays.
        EXPECT_EQ(TrayIcon(), c.Present == 1 ? 227 : 230);
    }
}

TEST_F(DesktopTest, AMouseUnpluggedOrTheSettingTurnedOffEnablesThePadAgain) {
    Cmds().Main.DisableWhenDetectUSBMouse = 1;
    SetMice({"HID\\VID_1111&PID_2222\\1"}, 1);
    Start();
    Poll();
    ASSERT_EQ(TrayIcon(), 227);
    // This rewrites Count to 0. The earlier "0" path stays in the key, but the zero count alone
    // makes the next poll see no mouse.
    SetMice({}, 0);
    // Marks where the call log stands, so CmdsCallsSince shows only calls from the following poll.
    const std::size_t before = Cmds().Calls.size();
    Poll();
    EXPECT_EQ(State().UsbMouse.load(), 0);
    EXPECT_EQ(TrayIcon(), 230);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "DisableWhenUSBMouse(0)"));
    // A second poll with nothing changed tells the driver nothing.
    const std::size_t after = Cmds().Calls.size();
    Poll();
    // The driver is told only on a change: a second poll with the count still at 0 sends nothing.
    EXPECT_FALSE(Contains(CmdsCallsSince(after), "DisableWhenUSBMouse(0)"));
}

TEST_F(DesktopTest, RightClickTracksTheMenuOfTheUserLanguage) {
    const struct {
        std::uint16_t Language;
        int Resource;
    } cases[] = {{3082, 169}, {1034, 161}, {1033, 161}, {1041, 174}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        TearDown();
        SetUp();
        // The UI language must be set before Start, because the right click in this row uses the
        // menu of the language set here.
        desktop_->System().SetUiLanguage(c.Language);
        Start();
        shell_->SetCursorPos(900, 700);
        ASSERT_TRUE(shell_->ClickTray(ports::kWmRButtonUp));
        desktop_->RunUntilIdle();
        int resource = 0;
        const std::vector<host::TrayMenuItem> items = shell_->LastMenu(&resource);
        EXPECT_EQ(resource, c.Resource);
        // The menu has three items: favourites comes first and property last. The middle item is
        // not checked.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].Command, kCommandFavorites);
        EXPECT_EQ(items[2].Command, kCommandProperty);
    }
}

TEST_F(DesktopTest, DoubleClickStartsTheAppletOrSaysItFailed) {
    Start();
    // No applet file exists yet, so the start fails and exactly one exclamation box "Open Failed!"
    // with caption "ERR" appears.
    ASSERT_TRUE(shell_->ClickTray(ports::kWmLButtonDblClk));
    desktop_->RunUntilIdle();
    ASSERT_EQ(shell_->MessageBoxes().size(), 1u);
    EXPECT_EQ(shell_->MessageBoxes()[0].Text, "Open Failed!");
    EXPECT_EQ(shell_->MessageBoxes()[0].Caption, "ERR");
    EXPECT_EQ(shell_->MessageBoxes()[0].Type, ports::kMbIconExclamation);

    files_->AddFile(L"C:\\Windows\\System32\\ZYRUI.cpl");
    shell_->ClickTray(ports::kWmLButtonDblClk);
    desktop_->RunUntilIdle();
    EXPECT_EQ(shell_->MessageBoxes().size(), 1u);
    // Starts records failed attempts too: entry 0 is the failed first try and entry 1 the
    // successful one. The message box count stays at one.
    ASSERT_EQ(files_->Starts().size(), 2u);
    EXPECT_TRUE(files_->Starts()[1].started);
    EXPECT_EQ(files_->Starts()[1].file, L"C:\\Windows\\System32\\ZYRUI.cpl");

    // Other mouse messages do nothing.
    for (std::uint32_t other : {ports::kWmMouseMove, ports::kWmLButtonUp, ports::kWmRButtonDown, 0x9999u}) {
        // Moves, left-button ups, right-button downs and an unknown code must neither start
        // anything nor track a menu.
        shell_->ClickTray(other);
    }
    desktop_->RunUntilIdle();
    EXPECT_EQ(files_->Starts().size(), 2u);
    EXPECT_EQ(shell_->LastMenu().size(), 0u);
}

TEST_F(DesktopTest, MenuCommandsOpenTheFavouritesSettingsOrTheMouseSettings) {
    Start();
    // Property starts Main.cpl from System32 of the simulated Windows folder, so that file must
    // exist first.
    files_->AddFile(L"C:\\Windows\\System32\\Main.cpl");
    // Preselects the command the next tracked menu returns, so the right click that follows acts
    // as choosing that item.
    shell_->PickNextMenuItem(kCommandProperty);
    shell_->ClickTray(ports::kWmRButtonUp);
    desktop_->RunUntilIdle();
    ASSERT_EQ(files_->Starts().size(), 1u);
    EXPECT_EQ(files_->Starts()[0].file, L"C:\\Windows\\System32\\Main.cpl");

    shell_->PickNextMenuItem(kCommandFavorites);
    shell_->ClickTray(ports::kWmRButtonUp);
    desktop_->RunUntilIdle();
    // Choosing favourites calls the favourites library's FavoriteSetting exactly once.
    EXPECT_EQ(CountOf(Favorites().Calls, "FavoriteSetting"), 1);
}

// A WM_COMMAND's command is its low word; the high word is where it came from (1: an accelerator).
TEST_F(DesktopTest, MenuCommandsAreTheLowWordOfTheirWParam) {
    // Rows vary the high word. An accelerator's 1 there must not change the command. kIdCancel
    // ends the program. The favourites number placed in the high word, with a low word of 0, is an
    // unknown command and does nothing.
    const struct {
        const char* Name;
        ports::WParam WParam;
        int Favourites;
        bool Ends;
    } cases[] = {
        {"favourites from a menu", kCommandFavorites, 1, false},
        {"favourites from an accelerator", (ports::WParam{1} << 16) | kCommandFavorites, 1, false},
        {"cancel from an accelerator", (ports::WParam{1} << 16) | ports::kIdCancel, 0, true},
        {"an unknown command with the favourites' number above", ports::WParam{kCommandFavorites} << 16, 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Start();
        Post(ports::kWmCommand, c.WParam, 0);
        EXPECT_EQ(CountOf(Favorites().Calls, "FavoriteSetting"), c.Favourites);
        EXPECT_EQ(ProgramEnded(), c.Ends);
    }
}

// The Windows folder comes in the system's code page and is converted by the system, not byte by
// byte: a folder with a non-ASCII name still starts the applet.
TEST_F(DesktopTest, AppletsStartFromAWindowsFolderWithANonAsciiName) {
    // The narrow path is given as UTF-8 bytes, because the simulated system's code page is UTF-8
    // (see the next test). A byte-by-byte widening would turn the two bytes into two separate
    // characters and miss the file.
    shell_->SetWindowsDirectory("D:\\Syst\xc3\xa8me\\Windows");
    // The file is registered under the wide path with U+00E8. The recorded start must name exactly
    // this path and succeed without a message box.
    files_->AddFile(L"D:\\Syst\u00e8me\\Windows\\System32\\ZYRUI.cpl");
    Start();
    shell_->ClickTray(ports::kWmLButtonDblClk);
    desktop_->RunUntilIdle();
    ASSERT_EQ(files_->Starts().size(), 1u);
    EXPECT_EQ(files_->Starts()[0].file, L"D:\\Syst\u00e8me\\Windows\\System32\\ZYRUI.cpl");
    EXPECT_TRUE(files_->Starts()[0].started);
    EXPECT_TRUE(shell_->MessageBoxes().empty());
}

TEST(HostCodePage, NarrowTextOfTheSimulatedSystemIsUtf8) {
    // The host shell is built without a backing object; only its text conversion is used here.
    host::HostUserShell shell(nullptr);
    const struct {
        const char* Name;
        std::string Text;
        std::wstring Wide;
    } cases[] = {
        {"plain", "C:\\Windows", L"C:\\Windows"},
        {"two-byte", "\xc3\xa8", L"\u00e8"},
        {"three-byte", "\xe6\x96\x87", L"\u6587"},
        {"four-byte", "\xf0\x9f\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {"a lone continuation byte",
         "a\x80"
         "b",
         L"a\ufffdb"},
        {"a cut sequence", "a\xe6\x96", L"a\ufffd\ufffd"},
        {"an overlong slash", "\xc0\xaf", L"\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // With length -1 and no buffer, the call returns the wide length including the terminating
        // zero. For example, "\xc3\xa8" gives one character plus the terminator, so needed is 2.
        const int needed = shell.MultiByteToWideChar(ports::kCpAcp, 0, c.Text.c_str(), -1, nullptr, 0);
        ASSERT_EQ(needed, static_cast<int>(c.Wide.size()) + 1);
        // Filled with 'x' so any position the conversion fails to write shows up in the
        // comparison.
        std::wstring out(static_cast<std::size_t>(needed), L'x');
        EXPECT_EQ(shell.MultiByteToWideChar(ports::kCpAcp, 0, c.Text.c_str(), -1, &out[0], needed), needed);
        EXPECT_EQ(out, c.Wide + L'\0');
        // Too small a buffer is a failure, not a cut text.
        EXPECT_EQ(shell.MultiByteToWideChar(ports::kCpAcp, 0, c.Text.c_str(), -1, &out[0], needed - 1), 0);
    }
    wchar_t one[4] = {};
    // An explicit length of 1 converts only "a" and adds no terminator, so the result is 1. The
    // UTF-8 code page id is accepted as well as kCpAcp.
    EXPECT_EQ(shell.MultiByteToWideChar(ports::kCpUtf8, 0, "ab", 1, one, 4), 1)
        << "a length without the zero";
    EXPECT_EQ(one[0], L'a');
    // The simulated shell rejects code page 1252 and returns 0.
    EXPECT_EQ(shell.MultiByteToWideChar(1252, 0, "ab", -1, one, 4), 0) << "no other code page";
}

TEST_F(DesktopTest, FavouritesSettingWhileTheFavouritesWindowIsOpenDoesNothing) {
    // StayOpen keeps the favourites window open, so FavoritesIdle stays 0. A second request is
    // then dropped rather than queued: even after the close event is signalled, the call count
    // stays at one.
    Favorites().StayOpen = true;
    Start();
    shell_->PickNextMenuItem(kCommandFavorites);
    shell_->ClickTray(ports::kWmRButtonUp);
    desktop_->RunUntilIdle();
    ASSERT_EQ(CountOf(Favorites().Calls, "FavoriteSetting"), 1);
    ASSERT_EQ(State().FavoritesIdle.load(), 0);
    shell_->PickNextMenuItem(kCommandFavorites);
    shell_->ClickTray(ports::kWmRButtonUp);
    desktop_->RunUntilIdle();
    SetOwn(kFavoriteCloseEvent);
    EXPECT_EQ(CountOf(Favorites().Calls, "FavoriteSetting"), 1);
}

TEST_F(DesktopTest, HotKeyWritesTheActivePortsMasterEnableAndRefreshes) {
    // DevicePort selects which Port<n>_MasterEnable value the hot key writes. Here it is port 1,
    // starting enabled.
    Cmds().Main.DevicePort = 1;
    Cmds().Main.MasterEnable[1] = 1;
    Start();
    const std::size_t before = Cmds().Calls.size();
    // lParam 289 writes 0 for the active port and 288 writes 1. Each accepted broadcast is
    // followed by an UpdateRegistry refresh.
    Broadcast("DunmarAcpiHotKeyEvent", 0, 289);
    bool found = false;
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port1_MasterEnable", &found), 0u);
    EXPECT_TRUE(found);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "UpdateRegistry"));
    Broadcast("DunmarAcpiHotKeyEvent", 0, 288);
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port1_MasterEnable"), 1u);
    // Fails if Port0_MasterEnable holds a non-zero value or exists at all: only the active port's
    // value is written.
    EXPECT_FALSE(Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port0_MasterEnable", &found) != 0 || found);
}

TEST_F(DesktopTest, HotKeyIsIgnoredForOtherValuesSessionsOrWithoutStoredSettings) {
    Start();
    const std::size_t before = Cmds().Calls.size();
    bool found = false;
    // 287 and 290 sit on either side of the accepted values, and a negative value is also tried.
    // 0x10121 is 65536 + 289, so it passes a low-word-only check. Since it is ignored, the whole
    // lParam is compared.
    for (ports::LParam bad : {0, 287, 290, -289, 0x10121}) {
        Broadcast("DunmarAcpiHotKeyEvent", 0, bad);
    }
    Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port0_MasterEnable", &found);
    EXPECT_FALSE(found);
    // A different active console session makes the hot key be ignored; setting it back to 1
    // restores normal handling.
    desktop_->System().SetActiveConsoleSession(5);
    Broadcast("DunmarAcpiHotKeyEvent", 0, 289);
    Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port0_MasterEnable", &found);
    EXPECT_FALSE(found);
    desktop_->System().SetActiveConsoleSession(1);
    // With the device-type key gone, nothing is written. Across all three cases no refresh happens
    // either.
    registry_->RegDeleteKeyA(ports::kHkeyCurrentUser, kDeviceTypeKey);
    Broadcast("DunmarAcpiHotKeyEvent", 0, 289);
    Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "Port0_MasterEnable", &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(Contains(CmdsCallsSince(before), "UpdateRegistry"));
}

TEST_F(DesktopTest, HotKeyWithAPortOutsideZeroToThreeWritesNothingButRefreshes) {
    // A port of -1 lies outside 0 to 3, so none of the four port values is written. The refresh is
    // still expected.
    Cmds().Main.DevicePort = -1;
    Start();
    const std::size_t before = Cmds().Calls.size();
    Broadcast("DunmarAcpiHotKeyEvent", 0, 289);
    for (const char* name :
         {"Port0_MasterEnable", "Port1_MasterEnable", "Port2_MasterEnable", "Port3_MasterEnable"}) {
        bool found = true;
        Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, name, &found);
        EXPECT_FALSE(found) << name;
    }
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "UpdateRegistry"));
}

TEST_F(DesktopTest, ZoomThenRotateReshowsTheCursorWindowAtTheCurrentPointer) {
    // Both gestures hand over action 101. The cursor window is created on the first one at the
    // current pointer, with WindowState 1 and the zoom-in cursor.
    Cmds().Actions[14] = {101, ""};
    Cmds().Actions[17] = {101, ""};
    Start();
    shell_->SetCursorPos(100, 200);
    SetGesture(14);
    // 20 ms of virtual time lets the queued gesture be handled before the window is inspected.
    desktop_->RunFor(20 * vclock::kMillisecond);
    const ports::WindowHandle window = State().Desk.GestureWindow.load();
    EXPECT_EQ(State().Desk.WindowState.load(), 1);
    ASSERT_NE(window, ports::kNoWindow);
    EXPECT_EQ(shell_->ShownCursorResource(), kCursorZoomIn);
    ports::Point at;
    ASSERT_TRUE(shell_->WindowShownAt(window, &at));
    EXPECT_EQ(at.X, 100);
    EXPECT_EQ(at.Y, 200);

    shell_->SetCursorPos(300, 400);
    // The second gesture reuses the same window and moves it to the new pointer (300, 400), now
    // showing the rotate-right cursor.
    SetGesture(17);
    desktop_->RunFor(20 * vclock::kMillisecond);
    EXPECT_EQ(State().Desk.GestureWindow.load(), window); // created once
    EXPECT_EQ(State().Desk.WindowState.load(), 1);
    EXPECT_EQ(shell_->ShownCursorResource(), kCursorRotateRight);
    ASSERT_TRUE(shell_->WindowShownAt(window, &at));
    EXPECT_EQ(at.X, 300);
    EXPECT_EQ(at.Y, 400);

    SetSolvane(2); // Finger1_0 hides it
    // The touch zone hides the window: WindowState becomes 2 and no cursor resource is shown.
    EXPECT_EQ(State().Desk.WindowState.load(), 2);
    EXPECT_EQ(shell_->ShownCursorResource(), 0);
}

TEST_F(DesktopTest, SwappingButtonsExchangesTheStoredActionsOnceEachWay) {
    Cmds().Pad.Button_Left = 1;
    Cmds().Pad.Button_Left_Ex = "left-ex";
    Cmds().Pad.Button_Left_Path = "C:\\left.exe";
    Cmds().Pad.Button_Right = 2;
    Cmds().Pad.Button_Right_Ex = "right-ex";
    Cmds().Pad.Button_Right_Path = "C:\\right.exe";
    // The Master_0 key must exist beforehand for the exchanged button values to be stored. Device
    // type 0x20 is not one of the excluded models in the next test.
    Cmds().Main.MasterDeviceType[0] = 0x20;
    const std::string master = std::string(kDeviceTypeKey) + "\\Master_0";
    ports::RegKey key = ports::kNoKey;
    registry_->RegCreateKeyExA(ports::kHkeyCurrentUser, master.c_str(), ports::kKeyAllAccess, &key, nullptr);
    registry_->RegCloseKey(key);
    Start();
    Poll();
    EXPECT_TRUE(Contains(Cmds().Calls, "SwapButton(0)"));
    bool found = true;
    Dword(ports::kHkeyCurrentUser, master, "Button_Left", &found);
    EXPECT_FALSE(found); // the first poll only tells the driver

    // The swap changes to 1 after the first poll. The next poll must send SwapButton(1) once,
    // refresh, and store Left as 2 and Right as 1.
    shell_->SetSwapButton(1);
    // What the command library reads back after the exchange is stored.
    std::swap(Cmds().Pad.Button_Left, Cmds().Pad.Button_Right);
    std::swap(Cmds().Pad.Button_Left_Path, Cmds().Pad.Button_Right_Path);
    std::size_t before = Cmds().Calls.size();
    Poll();
    EXPECT_EQ(CountOf(CmdsCallsSince(before), "SwapButton(1)"), 1);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "UpdateRegistry"));
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, master, "Button_Left"), 2u);
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, master, "Button_Right"), 1u);
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, master, "Button_Left"), 2u);
    // Re-marking the log here means the final check covers both the no-change poll and the
    // swap-back poll.
    before = Cmds().Calls.size();
    Poll();
    EXPECT_FALSE(Contains(CmdsCallsSince(before), "SwapButton(1)")); // no change, nothing done

    shell_->SetSwapButton(0);
    Poll();
    // Swapping back to 0 stores the original order again: Left 1 and Right 2.
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, master, "Button_Left"), 1u);
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, master, "Button_Right"), 2u);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "SwapButton(0)"));
}

TEST_F(DesktopTest, StartingSwappedOrOnAnExcludedModelExchangesNothing) {
    // Rows: starting already swapped means a later swap of 1 is no change, so nothing is written.
    // Models 64 and 67 report the swap but store nothing. Model 68 stores the values and
    // refreshes. Every row reports SwapButton(1) at some point.
    const struct {
        const char* Name;
        int SwapAtStart;
        int SwapLater;
        std::int32_t DeviceType;
        bool Refresh;
    } cases[] = {{"started swapped", 1, 1, 0x20, false},
                 {"model 64", 0, 1, 64, false},
                 {"model 67", 0, 1, 67, false},
                 {"model 68", 0, 1, 68, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Cmds().Pad.Button_Left = 1;
        Cmds().Pad.Button_Right = 2;
        Cmds().Main.MasterDeviceType[0] = c.DeviceType;
        const std::string master = std::string(kDeviceTypeKey) + "\\Master_0";
        ports::RegKey key = ports::kNoKey;
        registry_->RegCreateKeyExA(ports::kHkeyCurrentUser, master.c_str(), ports::kKeyAllAccess, &key,
                                   nullptr);
        registry_->RegCloseKey(key);
        shell_->SetSwapButton(c.SwapAtStart);
        Start();
        Poll();
        shell_->SetSwapButton(c.SwapLater);
        const std::size_t before = Cmds().Calls.size();
        Poll();
        bool found = false;
        Dword(ports::kHkeyCurrentUser, master, "Button_Left", &found);
        EXPECT_EQ(found, c.Refresh);
        EXPECT_EQ(Contains(CmdsCallsSince(before), "UpdateRegistry"), c.Refresh);
        EXPECT_TRUE(Contains(Cmds().Calls, "SwapButton(1)"));
    }
}

TEST_F(DesktopTest, ThePollFollowsTheScreenSaverAndTheForegroundWindow) {
    // The light display flag turns on the screen-saver light sends. A running screen saver sends
    // LightSetting(1, 1), and a new foreground window triggers APGestureSelect.
    Cmds().Display.Flags[kLightDisplayFlag] = 1;
    Start();
    Poll();
    std::size_t before = Cmds().Calls.size();
    shell_->SetScreenSaverRunning(true);
    windows_.OpenForeground("Notepad", "notes");
    Poll();
    Lines calls = CmdsCallsSince(before);
    EXPECT_TRUE(Contains(calls, "LightSetting(1, 1)"));
    EXPECT_TRUE(Contains(calls, "APGestureSelect"));
    before = Cmds().Calls.size();
    Poll();
    // PollCalls removes the light timer's own sends, so an unchanged poll must leave nothing at
    // all.
    EXPECT_EQ(PollCalls(CmdsCallsSince(before)), Lines{}); // nothing changed
    shell_->SetScreenSaverRunning(false);
    Poll();
    // before was not re-marked after the empty poll, so this search covers both polls; the screen
    // saver stopping sends LightSetting(2, 0).
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "LightSetting(2, 0)"));
    // In another console session the poll does nothing.
    desktop_->System().SetActiveConsoleSession(4);
    shell_->SetSwapButton(1);
    before = Cmds().Calls.size();
    Poll();
    EXPECT_EQ(PollCalls(CmdsCallsSince(before)), Lines{});
}

TEST_F(DesktopTest, TheLightTimerSendsTheLightUntilItIsAccepted) {
    Cmds().Display.Flags[kLightDisplayFlag] = 1;
    Cmds().Pad.Light_Enable = 3;
    // While the driver refuses, the timer keeps resending every 300 ms after the 200 ms restart:
    // 500, 800, 1100.
    Cmds().LightResult = 0; // the driver refuses at first
    Start();
    const std::size_t before = Cmds().Calls.size();
    // The first poll's USB-mouse verdict restarts the timer at 200 ms: sends at 500, 800, 1100.
    desktop_->RunFor(1200 * vclock::kMillisecond);
    EXPECT_EQ(CountOf(CmdsCallsSince(before), "LightSetting(0, 3)"), 3);
    // Once the driver accepts, the next send at 1400 falls inside the run from 1200 to 1500 and is
    // the fourth. After that the timer stops, so three more seconds add nothing.
    Cmds().LightResult = 1;
    desktop_->RunFor(300 * vclock::kMillisecond);
    EXPECT_EQ(CountOf(CmdsCallsSince(before), "LightSetting(0, 3)"), 4);
    desktop_->RunFor(3000 * vclock::kMillisecond);
    EXPECT_EQ(CountOf(CmdsCallsSince(before), "LightSetting(0, 3)"), 4); // accepted: stopped
}

TEST_F(DesktopTest, TheLightIsOffForADisabledPadOrAUsbMouseAndNotSentWithoutALight) {
    const struct {
        const char* Name;
        int Light;
        int Port;
        int Enable;
        bool Mouse;
        const char* Sent; // null: no send
    } cases[] = {{"usable", 1, 0, 1, false, "LightSetting(0, 3)"},
                 {"disabled", 1, 0, 0, false, "LightSetting(0, 0)"},
                 {"port outside", 1, 7, 1, false, "LightSetting(0, 0)"},
                 {"usb mouse", 1, 0, 1, true, "LightSetting(0, 0)"},
                 {"no light", 0, 0, 1, false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Cmds().Display.Flags[kLightDisplayFlag] = c.Light;
        Cmds().Pad.Light_Enable = 3;
        Cmds().Main.DevicePort = c.Port;
        Cmds().Main.MasterEnable[0] = c.Enable;
        if (c.Mouse) {
            Cmds().Main.DisableWhenDetectUSBMouse = 1;
            SetMice({"HID\\VID_1111&PID_2222\\1"}, 1);
        }
        Start();
        desktop_->RunFor(1000 * vclock::kMillisecond);
        Lines lights;
        for (const std::string& call : Cmds().Calls) {
            // The same starts-with test as PollCalls, but here only the light timer's sends are
            // kept.
            if (call.rfind("LightSetting(0, ", 0) == 0) {
                lights.push_back(call);
            }
        }
        EXPECT_EQ(lights, c.Sent == nullptr ? Lines{} : Lines{c.Sent});
    }
}

TEST_F(DesktopTest, SessionRegistrationIsRetriedUntilItSucceeds) {
    // The first three registrations fail. Registration is still missing after 1 s and done by 2 s.
    // SessionRegistrations counts only the successful one, and once it succeeds no further
    // attempts are made.
    shell_->FailSessionRegistrations(3);
    Start();
    EXPECT_FALSE(State().SessionNotifications);
    desktop_->RunFor(1000 * vclock::kMillisecond);
    EXPECT_FALSE(State().SessionNotifications);
    desktop_->RunFor(1000 * vclock::kMillisecond);
    EXPECT_TRUE(State().SessionNotifications);
    EXPECT_EQ(shell_->SessionRegistrations(), 1);
    desktop_->RunFor(2000 * vclock::kMillisecond);
    EXPECT_EQ(shell_->SessionRegistrations(), 1); // timer 2 stopped
}

TEST_F(DesktopTest, SessionChangesPerWindowsClass) {
    // Version 6.1 and 5.1 select the Windows classes named in the rows. On class 3 a lock keeps
    // all six workers and sets SessionState 7, while a disconnect stops them (state 2). On class 1
    // a lock stops them with state 0. Logon and an unknown event change nothing.
    const struct {
        const char* Name;
        std::uint32_t Major, Minor;
        std::uintptr_t Event;
        int Workers;
        int SessionState;
    } cases[] = {
        {"class 3 lock keeps workers", 6, 1, ports::kWtsSessionLock, 6, 7},
        {"class 3 disconnect stops them", 6, 1, ports::kWtsConsoleDisconnect, 0, 2},
        {"class 1 lock stops them", 5, 1, ports::kWtsSessionLock, 0, 0},
        {"class 3 logon does nothing", 6, 1, ports::kWtsSessionLogon, 6, 0},
        {"unknown event", 6, 1, 0x77, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        desktop_->System().SetVersion(c.Major, c.Minor);
        Start();
        ASSERT_EQ(RunningWorkers(State()), 6);
        // lParam carries session 1, the same session the console tests make active.
        Post(ports::kWmWtsSessionChange, c.Event, 1);
        EXPECT_EQ(RunningWorkers(State()), c.Workers);
        EXPECT_EQ(State().SessionState, c.SessionState);
    }
}

TEST_F(DesktopTest, ADisconnectedSessionComesBackOnConnectAndUnlockRefreshes) {
    Start();
    // After a disconnect stops every worker, a connect restarts all six and sets SessionState back
    // to 0.
    Post(ports::kWmWtsSessionChange, ports::kWtsConsoleDisconnect, 1);
    ASSERT_EQ(RunningWorkers(State()), 0);
    Post(ports::kWmWtsSessionChange, ports::kWtsConsoleConnect, 1);
    EXPECT_EQ(RunningWorkers(State()), 6);
    EXPECT_EQ(State().SessionState, 0);
    Post(ports::kWmWtsSessionChange, ports::kWtsSessionLock, 1);
    const std::size_t before = Cmds().Calls.size();
    // An unlock after a lock returns SessionState to 0 and sends NotifyEnable(1).
    Post(ports::kWmWtsSessionChange, ports::kWtsSessionUnlock, 1);
    EXPECT_EQ(State().SessionState, 0);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "NotifyEnable(1)"));
}

TEST_F(DesktopTest, SuspendPreparesAndResumeRefreshesOnlyInANormalSession) {
    Start();
    // A touched zone first moves the icon off the plain pad, so the reset to 230 at suspend can be
    // seen.
    SetSolvane(3);
    // Suspend writes GetTempMainData as 0, sends NotifyEnable(0) and SuspendEnableKernelData, and
    // puts the plain icon 230 back.
    Post(ports::kWmPowerBroadcast, ports::kPbtApmSuspend, 0);
    bool found = false;
    EXPECT_EQ(Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "GetTempMainData", &found), 0u);
    EXPECT_TRUE(found);
    EXPECT_TRUE(Contains(Cmds().Calls, "NotifyEnable(0)"));
    EXPECT_TRUE(Contains(Cmds().Calls, "SuspendEnableKernelData"));
    EXPECT_EQ(TrayIcon(), 230);

    std::size_t before = Cmds().Calls.size();
    Post(ports::kWmPowerBroadcast, ports::kPbtApmResumeSuspend, 0);
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "GetDebugData"));

    // After a lock, neither kind of resume makes any call; only a resume in a normal session
    // refreshes.
    Post(ports::kWmWtsSessionChange, ports::kWtsSessionLock, 1);
    before = Cmds().Calls.size();
    Post(ports::kWmPowerBroadcast, ports::kPbtApmResumeSuspend, 0);
    Post(ports::kWmPowerBroadcast, ports::kPbtApmResumeAutomatic, 0);
    EXPECT_EQ(CmdsCallsSince(before), Lines{});
}

TEST_F(DesktopTest, EndOfSessionQueries) {
    const struct {
        const char* Name;
        ports::LParam Value;
        Lines Expected;
    } cases[] = {
        {"shutdown", 0, {"NotifyEnable(0)"}},
        {"logoff",
         ports::kEndSessionLogoff,
         {"SwapButton(0)", "NotifyEnable(0)", "SuspendEnableKernelData", "DisableWhenUSBMouse(0)"}},
        {"other value", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Start();
        const std::size_t before = Cmds().Calls.size();
        Post(ports::kWmQueryEndSession, 0, c.Value);
        EXPECT_EQ(CmdsCallsSince(before), c.Expected);
        bool found = false;
        Dword(ports::kHkeyCurrentUser, kDeviceTypeKey, "GetTempMainData", &found);
        // GetTempMainData is written exactly when the query made any call.
        EXPECT_EQ(found, !c.Expected.empty());
    }
}

TEST_F(DesktopTest, TheSettingsSheetIsFoundAndClosedBeforeSleep) {
    Start();
    // Only 0xFFFF starts the search for the settings sheet; 5 leaves it unset.
    Broadcast("UpdateMcplHwnd", 0, 5); // other values are ignored
    desktop_->RunFor(200 * vclock::kMillisecond);
    EXPECT_EQ(State().Desk.SettingsSheet, ports::kNoWindow);
    const ports::WindowHandle plain = windows_.OpenForeground("#32770", "Message");
    Broadcast("UpdateMcplHwnd", 0, 0xFFFF);
    desktop_->RunFor(200 * vclock::kMillisecond);
    // A #32770 dialog without a child page is not taken as the sheet.
    EXPECT_EQ(State().Desk.SettingsSheet, ports::kNoWindow); // a dialog without a page
    // The search keeps running after the broadcast. A page added later is found within 100 ms
    // without another broadcast.
    windows_.CreateWindow("#32770", "page", plain);
    desktop_->RunFor(100 * vclock::kMillisecond);
    EXPECT_EQ(State().Desk.SettingsSheet, plain);
    // Suspend forgets the found sheet.
    Post(ports::kWmPowerBroadcast, ports::kPbtApmSuspend, 0);
    EXPECT_EQ(State().Desk.SettingsSheet, ports::kNoWindow);
}

// A held button's repeat (timer 6) and auto scroll (timer 3) end on a button up or a touch. Whenever
// the control center stops listening, or the pad is switched off, that event never comes: each of
// these ends them, and after coming back nothing repeats on its own.
TEST_F(DesktopTest, RepeatsEndWhenTheControlCenterStopsListeningOrThePadGoesOff) {
    enum class Kind { Button, AutoScroll };
    struct Case {
        const char* Name;
        std::function<void()> Stop;
        std::function<void()> Back; // may be empty
    };
    // Builds a closure that posts one message later, so each case can store its Stop and Back
    // steps as plain functions.
    const auto post = [this](std::uint32_t message, ports::WParam w, ports::LParam l) {
        return [=, this] { Post(message, w, l); };
    };
    const Case cases[] = {
        {"workers stopped and started again", [this] { SuspendWorkers(State()); },
         [this] {
             ResumeWorkers(State());
             desktop_->RunUntilIdle();
         }},
        {"console disconnect and connect", post(ports::kWmWtsSessionChange, ports::kWtsConsoleDisconnect, 1),
         post(ports::kWmWtsSessionChange, ports::kWtsConsoleConnect, 1)},
        {"session lock and unlock", post(ports::kWmWtsSessionChange, ports::kWtsSessionLock, 1),
         post(ports::kWmWtsSessionChange, ports::kWtsSessionUnlock, 1)},
        {"suspend and resume", post(ports::kWmPowerBroadcast, ports::kPbtApmSuspend, 0),
         post(ports::kWmPowerBroadcast, ports::kPbtApmResumeSuspend, 0)},
        {"log-off query", post(ports::kWmQueryEndSession, 0, ports::kEndSessionLogoff), nullptr},
        {"shutdown query", post(ports::kWmQueryEndSession, 0, 0), nullptr},
        {"pad off by the hot key", [this] { Broadcast("DunmarAcpiHotKeyEvent", 0, 289); }, nullptr},
        {"pad off for a USB mouse",
         [this] {
             SetMice({"HID\\VID_1111&PID_2222\\1"}, 1);
             Poll();
         },
         nullptr},
    };
    // Every case runs once for a held button and once for auto scroll, each on a fresh fixture.
    for (const Kind kind : {Kind::Button, Kind::AutoScroll}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (kind == Kind::Button ? " (button)" : " (auto scroll)"));
            TearDown();
            SetUp();
            // Button gesture 1 hands over action 12. The USB-mouse setting is on so the "pad off
            // for a USB mouse" case can switch the pad off.
            Cmds().Actions[1] = {12, ""};
            Cmds().Display.Flags[3] = 1;
            Cmds().Main.DisableWhenDetectUSBMouse = 1;
            Start();
            if (kind == Kind::Button) {
                SetGesture(1); // held: at once, then after 1 s
                desktop_->RunFor(1050 * vclock::kMillisecond);
            } else {
                SetScroll(16 + 2);
                SetScroll(61);
                SetGesture(26);
                desktop_->RunFor(150 * vclock::kMillisecond);
            }
            // Two actions already handed over show the repeat is running before the case tries to
            // end it.
            ASSERT_EQ(Actions().size(), 2u);
            c.Stop();
            if (c.Back) {
                c.Back();
            }
            // Any action handed over in the following three seconds would mean a repeat survived
            // the stop or restarted after coming back.
            const std::size_t handed = Actions().size();
            desktop_->RunFor(3000 * vclock::kMillisecond);
            EXPECT_EQ(Actions().size(), handed);
            // Ending the repeat must also clear the AutoScroll flag, not just stop its timer.
            EXPECT_FALSE(zyrapix::CurrentState().AutoScroll);
        }
    }
}

// Another action taking the hand-over ends a repeat: a held button repeats its own action only, and
// auto scroll repeats a scroll only.
TEST_F(DesktopTest, AnotherHandOverEndsTheRepeats) {
    Cmds().Actions = {{1, {12, ""}}, {14, {101, ""}}};
    Cmds().Display.Flags[3] = 1;
    Start();
    SetGesture(1);
    // The held button repeats every 100 ms after its first second, so the zoom at 1150 must end
    // it: no further 12 appears in the next two seconds.
    desktop_->RunFor(1150 * vclock::kMillisecond); // @0, @1000, @1100
    SetGesture(14);                                // zoom in @1150
    desktop_->RunFor(2000 * vclock::kMillisecond);
    EXPECT_EQ(Actions(),
              (Lines{"12 \"\" 0 0 @0", "12 \"\" 0 0 @1000", "12 \"\" 0 0 @1100", "101 \"\" 0 0 @1150"}));

    // The button is held again at 3150, and a scroll comes at 3650. Only six actions in total
    // means the scroll ended the hold's repeat, since a live repeat would add one every 100 ms
    // from 4150.
    SetGesture(1);
    desktop_->RunFor(500 * vclock::kMillisecond);
    SetScroll(1);
    SetScroll(61); // a scroll while the button is held
    desktop_->RunFor(2000 * vclock::kMillisecond);
    EXPECT_EQ(Actions().size(), 6u);

    SetGesture(26); // auto scroll of that scroll, then a zoom
    desktop_->RunFor(250 * vclock::kMillisecond);
    SetGesture(14);
    const std::size_t handed = Actions().size();
    desktop_->RunFor(1000 * vclock::kMillisecond);
    EXPECT_EQ(Actions().size(), handed);
    // The clock reads 3650 + 2000 + 250 = 5900 when the zoom arrives. It is the last action, so
    // the auto scroll stopped when the zoom took over.
    EXPECT_EQ(Actions().back(), "101 \"\" 0 1 @5900"); // the vertical step stays as published
    EXPECT_FALSE(zyrapix::CurrentState().AutoScroll);
}

} // namespace
} // namespace zyrctrl::test
