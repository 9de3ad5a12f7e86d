// The control center program: the application object and its hidden main dialog.
//
// CQorCtrlApp owns the shared state and runs the program: it registers the window messages, makes
// the dialog and runs its message loop until the dialog's window is gone. CQorCtrlDlg is the
// hidden window every message and timer of the control center goes to; its single-instance check
// runs before the window exists, its start-up in WM_INITDIALOG, and its key swallowing in the loop
// before the dialog manager sees a key (so no key can close the window).
//
// The dialog is run modeless with the program's own loop rather than through DialogBoxParamA: the
// loop is where keys are taken away before the dialog manager turns Escape into a cancel. The loop
// ends, like a modal run, when the window is destroyed (or at a quit message).
#pragma once

#include "ZYRCtrl/ctrl_state.h"

#include <memory>

namespace zyrctrl {

constexpr int kMainDialogTemplate = 102;
constexpr const char* kInstanceMutexName = "{5D2A7C41-8E3F-4b6d-A1C9-3F07E2B5D864}";
constexpr std::uint32_t kRefreshLockSpinCount = 0x80000400;

class CQorCtrlDlg {
public:
    explicit CQorCtrlDlg(CtrlState& state) : state_(state) {}
    // Forgets its window even when the window outlives it (a thread unwound at teardown).
    ~CQorCtrlDlg();
    CQorCtrlDlg(const CQorCtrlDlg&) = delete;
    CQorCtrlDlg& operator=(const CQorCtrlDlg&) = delete;

    // False when another control center runs (a quit message is then posted).
    bool PreInitDialog();
    // Dialog initialisation: the start-up steps.
    void OnInitDialog(ports::WindowHandle window);
    // True when the message is consumed before dialog processing.
    bool PreTranslateMessage(const ports::Msg& msg) const;
    // The window's message function.
    ports::IntPtr OnMessage(std::uint32_t message, ports::WParam wParam, ports::LParam lParam);

    static ports::IntPtr DialogProcedure(ports::WindowHandle window, std::uint32_t message,
                                         ports::WParam wParam, ports::LParam lParam);

private:
    CtrlState& state_;
};

class CQorCtrlApp {
public:
    explicit CQorCtrlApp(const Platform& platform);
    ~CQorCtrlApp();
    CQorCtrlApp(const CQorCtrlApp&) = delete;
    CQorCtrlApp& operator=(const CQorCtrlApp&) = delete;

    // Runs the program to its end; the exit code.
    int InitInstance();
    CtrlState& State() { return *state_; }

private:
    void RegisterMessages();
    void ReleaseAtExit();

    std::unique_ptr<CtrlState> state_;
};

// The whole program on `platform`: what WinMain does. The host starts it on a package thread.
int RunControlCenter(const Platform& platform);

} // namespace zyrctrl
