// The uninstaller program: an application object that runs one hidden dialog modally, and the
// dialog that does the work while it initialises. The window never becomes visible; all the user
// sees are message boxes.
#pragma once

#include <cstdint>

#include "ZYRUninst/uninst_logic.h"
#include "platform/ports/messages.h"
#include "platform/ports/sync.h"

namespace zyruninst {

constexpr int kDialogId = 102;
constexpr int kIconId = 129;
constexpr const wchar_t* kInstanceMutex = L"{9E4F1B72-3A6D-4c58-B2E7-71C4A0D39F25}";
constexpr const wchar_t* kCloseMessageName = L"RegZYRCloseWM";

class CZYRUninstDlg {
public:
    explicit CZYRUninstDlg(const Context& context) : context_(context) {}

    // Runs the dialog modally on the calling thread; returns when it ends.
    ports::IntPtr DoModal();

    // Before OnInitDialog: the single-instance check.
    void PreInitDialog();
    // Hides the window for good and does the work: the confirmation and the removal.
    void OnInitDialog();

    bool AnotherInstance() const { return anotherInstance_; }
    // True when the removal refused to run for want of administrator rights.
    bool Refused() const { return refused_; }
    ports::Handle InstanceMutex() const { return mutex_; }

private:
    static ports::IntPtr DialogProc(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                                    ports::LParam lParam);

    Context context_;
    ports::WindowHandle window_ = ports::kNoWindow;
    bool anotherInstance_ = false;
    bool refused_ = false;
    ports::Handle mutex_ = ports::kNullHandle;
};

class CZYRUninstApp {
public:
    explicit CZYRUninstApp(const Platform& platform);
    // Registers the close message, runs the dialog and returns false: the program then ends. The
    // single-instance mutex is held until the program ends (the destructor, as process exit).
    bool InitInstance();
    ~CZYRUninstApp();

    const Context& RunContext() const { return context_; }
    bool Refused() const { return refused_; }

private:
    Context context_;
    bool refused_ = false;
    ports::Handle mutex_ = ports::kNullHandle;
};

// The program's entry (WinMain's body) on `platform`; returns the exit code: 0, or kExitNoRights
// when the removal refused to run without administrator rights.
int UninstMain(const Platform& platform);

} // namespace zyruninst
