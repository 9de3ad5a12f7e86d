// A control center on a private simulated user session, for the ctrl tests.
//
// The session is deterministic: the control center's UI thread and workers are real package
// threads that run only inside the test's RunUntilIdle/RunFor. The hook library is the real one on
// a private input recorder; the command library and the favourites library are scripted stand-ins
// installed under their file names ("ZYRCmds.dll", "ZYRFavorite.dll"), so a test decides what the
// driver and the settings say and sees every call in order. The real command library against the
// simulated driver is covered by the end-to-end tests.
//
// Events are set from a second process of another user (`Other`), as the driver and the outside
// components do, which also proves the access the control center grants its events.
#pragma once

#include "ZYRCtrl/ctrl_core.h"
#include "ZYRCtrl/qor_ctrl_app.h"
#include "apix/apix_platform.h"
#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"
#include "platform/host/host_user_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyrctrl::test {

// What the scripted command library answers, and what it was asked.
struct ScriptedCmds {
    std::int32_t DispatchResult = 1;
    std::int32_t HandOverResult[3] = {1, 1, 1}; // gesture, scroll, Solvane
    // Gesture index -> (action, path); indices not in the map give -1.
    std::map<int, std::pair<std::int32_t, std::string>> Actions;
    zyrcmds::MainSettings Main;
    zyrcmds::PadSettings Pad;
    zyrcmds::HidIgnoreList HidIgnore;
    std::int32_t LightResult = 1; // what LightSetting answers
    std::int32_t FavoriteCount = 0;
    zyrcmds::DisplayFlags Display;
    std::vector<std::string> Calls; // "DispatchCreate", "NotifyEnable(1)", ...
    int CallsWhileUnloaded = 0;     // calls made while "ZYRCmds.dll" was not loaded: must stay 0
};

// What the scripted favourites library does: FavoriteShow and FavoriteSetting stay open (block in
// a wait) until the test sets kFavoriteCloseEvent.
struct ScriptedFavorites {
    std::vector<std::string> Calls;
    bool StayOpen = false;
};
struct UiStart {
    CQorCtrlApp* App = nullptr;
    bool* Ended = nullptr;
};

constexpr const char* kFavoriteCloseEvent = "Global\\TestFavoriteWindowClosed";

class ControlCenterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a control center on a package thread and runs until every thread waits.
    CQorCtrlApp& Start();
    // A second control center in the same session (its own process view).
    CQorCtrlApp& StartAnother();
    CtrlState& State() { return apps_.front()->State(); }

    // Sets a named event from the other user's process, then lets the threads react.
    void Set(const std::string& name);
    // Sets a named event of the control center's own process (the test's stand-in windows).
    void SetOwn(const std::string& name);
    void SetGesture(int index);
    void SetScroll(int index);
    void SetSolvane(int index);
    void Broadcast(const char* registeredName, ports::WParam wParam = 0, ports::LParam lParam = 0);

    // The ProcessMessage calls received so far: "action path h v @ms".
    std::vector<std::string> Actions() const { return actions_; }
    // What the desktop showed so far: "tray added 230", "cursor shape 189", ...
    std::vector<std::string> DesktopEvents() const;
    // The tray icon's resource, 0 when none shows.
    int TrayIcon() const;
    std::vector<std::string> CmdsCallsSince(std::size_t from) const;
    std::size_t UiThreadsAlive();
    bool ProgramEnded(std::size_t app = 0) const;

    host::HostDesktop windows_;
    std::unique_ptr<host::UserDesktop> desktop_;
    std::unique_ptr<host::HostSync> other_;
    host::HostInput input_;
    std::unique_ptr<host::HostUserShell> shell_;
    Platform platform_;
    std::vector<std::unique_ptr<CQorCtrlApp>> apps_;
    std::vector<std::unique_ptr<bool>> ended_;
    std::vector<std::unique_ptr<UiStart>> starts_;
    std::vector<std::string> actions_;
    std::vector<std::string> timers_;
    int apixCallsWhileUnloaded_ = 0;
};

ScriptedCmds& Cmds();
ScriptedFavorites& Favorites();

} // namespace zyrctrl::test
