// The uninstaller's hidden dialog. Everything happens during its initialisation, on the program's
// one thread; the message boxes are modal and owned by the dialog. The close message is posted and
// never waited for. The single-instance mutex lives in the dialog's run and is handed to the
// application object, which closes it when the program ends.
#include "ZYRUninst/uninst_app.h"

#include <string>

#include "platform/ports/files.h"
#include "platform/ports/process.h"
#include "platform/ports/session_control.h"

namespace zyruninst {

namespace {
// The dialog that runs on this thread (the program has one), for messages that carry no pointer.
thread_local CZYRUninstDlg* running = nullptr;
} // namespace

ports::IntPtr CZYRUninstDlg::DoModal() {
    CZYRUninstDlg* const outer = running;
    running = this;
    const ports::IntPtr result = context_.Ports.Messages->DialogBoxParamA(
        ports::kNoModule, kDialogId, ports::kNoWindow, &DialogProc, reinterpret_cast<ports::LParam>(this));
    running = outer;
    return result;
}

ports::IntPtr CZYRUninstDlg::DialogProc(ports::WindowHandle dialog, std::uint32_t message,
                                        ports::WParam wParam, ports::LParam lParam) {
    switch (message) {
    case ports::kWmInitDialog: {
        auto* self = reinterpret_cast<CZYRUninstDlg*>(lParam);
        self->window_ = dialog;
        self->context_.Owner = dialog;
        self->PreInitDialog();
        self->OnInitDialog();
        return 1;
    }
    case ports::kWmCommand:
        if ((wParam & 0xFFFF) != ports::kIdCancel && (wParam & 0xFFFF) != ports::kIdOk) {
            return 0;
        }
        [[fallthrough]];
    case ports::kWmClose:
        // The standard handling: the dialog ends (OK, Cancel, Escape or the close box).
        if (running != nullptr && running->window_ == dialog) {
            running->context_.Ports.Messages->EndDialog(dialog, static_cast<ports::IntPtr>(ports::kIdCancel));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CZYRUninstDlg::PreInitDialog() {
    ports::Sync& sync = *context_.Ports.Sync;
    const ports::Handle existing = sync.OpenMutexW(ports::kMutexAllAccess, 0, kInstanceMutex);
    if (existing != ports::kNullHandle) {
        sync.CloseHandle(existing);
        anotherInstance_ = true;
        context_.Ports.Messages->PostQuitMessage(0);
        return;
    }
    mutex_ = sync.CreateMutexW(0, kInstanceMutex);
}

void CZYRUninstDlg::OnInitDialog() {
    ports::Messages& messages = *context_.Ports.Messages;
    if (window_ != ports::kNoWindow) {
        const std::int32_t exStyle = messages.GetWindowLongA(window_, ports::kGwlExStyle);
        messages.SetWindowLongA(
            window_, ports::kGwlExStyle,
            static_cast<std::int32_t>((static_cast<std::uint32_t>(exStyle) & ~ports::kWsExAppWindow) |
                                      ports::kWsExToolWindow));
        ports::WindowPlacement placement;
        messages.GetWindowPlacement(window_, &placement);
        placement.Length = sizeof placement;
        placement.Flags = 0;
        placement.ShowCmd = ports::kSwHide;
        messages.SetWindowPlacement(window_, &placement);
    }

    const std::wstring presence = PresenceFilePath(ReadProgramFilesDir(*context_.Ports.Registry));
    const bool present = !presence.empty() && context_.Ports.Files->GetFileAttributesW(presence.c_str()) !=
                                                  ports::kInvalidFileAttributes;
    if (!anotherInstance_ && present) {
        if (IsSilentCommandLine(context_.Ports.Processes->GetCommandLineW())) {
            refused_ = RunUninstall(context_, true) == 0;
        } else if (context_.Ports.Session->MessageBoxW(
                       context_.Owner, Message(context_, 1), Message(context_, 2),
                       ports::kMbOkCancel | ports::kMbIconWarning) == ports::kIdBoxOk) {
            refused_ = RunUninstall(context_, false) == 0;
        }
    }
    messages.PostQuitMessage(0);
    // The modal run ends here as well, so the program never waits for a message that will not come.
    if (window_ != ports::kNoWindow) {
        messages.EndDialog(window_, 0);
    }
}

CZYRUninstApp::CZYRUninstApp(const Platform& platform) {
    context_.Ports = WithDefaults(platform);
}

bool CZYRUninstApp::InitInstance() {
    context_.CloseMessage = context_.Ports.Messages->RegisterWindowMessageW(kCloseMessageName);
    CZYRUninstDlg dialog(context_);
    dialog.DoModal();
    mutex_ = dialog.InstanceMutex();
    refused_ = dialog.Refused();
    return false;
}

CZYRUninstApp::~CZYRUninstApp() {
    if (mutex_ != ports::kNullHandle) {
        context_.Ports.Sync->CloseHandle(mutex_);
    }
}

int UninstMain(const Platform& platform) {
    CZYRUninstApp app(platform);
    app.InitInstance();
    return app.Refused() ? kExitNoRights : 0;
}

} // namespace zyruninst
