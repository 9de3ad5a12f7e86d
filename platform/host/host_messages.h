// The simulated window manager behind the messages port: window classes and procedures, per-thread
// message queues, registered messages, broadcasts, window timers on the shared clock, modal and
// modeless dialogs, styles and placement.
//
// Windows created here are entries of the HostDesktop's window list (same handles, same z-order,
// class names and titles), so the windows port and the simulator see them like any other window.
// A window belongs to the package thread that created it; its procedure runs only on that thread:
// posted messages and WM_TIMER when the thread retrieves them, messages sent from other threads
// while the thread is inside GetMessageA, PeekMessageA, a modal run or its own SendMessageA.
// Timers are due on the scheduler's clock: WM_TIMER is produced when the owning thread looks at
// its queue at or after the due time (at most one pending per timer, as in Windows), and the next
// period counts from the due time that fired.
//
// Every post and send (broadcasts included) is appended to a message log with its clock time, for
// timelines; windows the simulator created with HostDesktop::CreateWindow have no procedure and
// just receive nothing.
#pragma once

#include "platform/host/host_desktop.h"
#include "platform/host/host_scheduler.h"
#include "platform/ports/messages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

struct MessageRecord {
    vclock::Time When = 0;
    bool Sent = false;                             // SendMessageA (else PostMessageA/PostThreadMessageA)
    ports::WindowHandle Window = ports::kNoWindow; // kHwndBroadcast for a broadcast
    std::uint32_t Thread = 0;                      // target thread of PostThreadMessageA
    std::uint32_t Message = 0;
    ports::WParam wParam = 0;
    ports::LParam lParam = 0;
    std::string Name; // the registered name, for registered messages
};

class HostMessages final : public ports::Messages {
public:
    // processId is what GetWindowThreadProcessId reports for windows created through this port.
    HostMessages(Scheduler& scheduler, HostDesktop& desktop, std::uint32_t processId = 0x4D0);
    ~HostMessages() override;

    // ---- The port ----
    std::uint32_t RegisterWindowMessageA(const char* name) override;
    std::uint32_t RegisterWindowMessageW(const wchar_t* name) override;
    std::uint16_t RegisterClassA(const ports::WindowClass* windowClass) override;
    ports::WindowHandle CreateWindowExA(std::uint32_t exStyle, const char* className, const char* windowName,
                                        std::uint32_t style, int x, int y, int width, int height,
                                        ports::WindowHandle parent, void* param) override;
    ports::LResult DefWindowProcA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                  ports::LParam lParam) override;
    ports::Bool DestroyWindow(ports::WindowHandle window) override;
    ports::Bool IsWindow(ports::WindowHandle window) override;
    std::uint32_t GetWindowThreadProcessId(ports::WindowHandle window, std::uint32_t* processId) override;
    ports::IntPtr DialogBoxParamA(ports::ModuleHandle instance, int templateId, ports::WindowHandle parent,
                                  ports::DialogProc proc, ports::LParam initParam) override;
    ports::WindowHandle CreateDialogParamA(ports::ModuleHandle instance, int templateId,
                                           ports::WindowHandle parent, ports::DialogProc proc,
                                           ports::LParam initParam) override;
    ports::Bool EndDialog(ports::WindowHandle dialog, ports::IntPtr result) override;
    ports::Bool IsDialogMessageA(ports::WindowHandle dialog, ports::Msg* msg) override;
    ports::Bool GetMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                            std::uint32_t filterMax) override;
    ports::Bool PeekMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                             std::uint32_t filterMax, std::uint32_t removeMessage) override;
    ports::Bool TranslateMessage(const ports::Msg* msg) override;
    ports::LResult DispatchMessageA(const ports::Msg* msg) override;
    void PostQuitMessage(int exitCode) override;
    ports::Bool PostMessageA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                             ports::LParam lParam) override;
    ports::LResult SendMessageA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                ports::LParam lParam) override;
    ports::Bool PostThreadMessageA(std::uint32_t threadId, std::uint32_t message, ports::WParam wParam,
                                   ports::LParam lParam) override;
    std::uintptr_t SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) override;
    ports::Bool KillTimer(ports::WindowHandle window, std::uintptr_t id) override;
    std::int32_t GetWindowLongA(ports::WindowHandle window, int index) override;
    std::int32_t SetWindowLongA(ports::WindowHandle window, int index, std::int32_t value) override;
    std::intptr_t GetWindowLongPtrA(ports::WindowHandle window, int index) override;
    std::intptr_t SetWindowLongPtrA(ports::WindowHandle window, int index, std::intptr_t value) override;
    ports::Bool GetWindowPlacement(ports::WindowHandle window, ports::WindowPlacement* placement) override;
    ports::Bool SetWindowPlacement(ports::WindowHandle window,
                                   const ports::WindowPlacement* placement) override;
    ports::Bool ShowWindow(ports::WindowHandle window, int command) override;

    // ---- Driving and inspection (tests, simulator) ----
    // The title a dialog template gets (dialogs without an entry get an empty title).
    void SetDialogTitle(int templateId, const std::string& title);
    // Posts as another process would (no window of ours needed): same as the port's PostMessageA.
    std::vector<MessageRecord> Log();
    void ClearLog();
    // The registered name of a message number, or "" when it is not a registered message.
    std::string RegisteredName(std::uint32_t message);
    // Timers of a window: id -> period in milliseconds.
    std::map<std::uintptr_t, std::uint32_t> Timers(ports::WindowHandle window);
    // Whether ShowWindow / WS_VISIBLE made the window visible.
    bool Visible(ports::WindowHandle window);
    // Called after ShowWindow changed another program's window (one only the desktop knows, such as
    // the window in front that the hook library minimises), after the machine lock is released;
    // null: none.
    void SetForeignShowObserver(std::function<void(ports::WindowHandle window, int command)> observer);

private:
    struct Timer {
        std::uint32_t Period = 0; // ms
        vclock::Time Due = 0;
        std::uint64_t Order = 0; // timers due together fire in the order they were set
    };
    struct WindowData {
        Scheduler::ThreadId Thread = Scheduler::kNoThread;
        ports::WindowProc Proc = nullptr;
        ports::DialogProc DlgProc = nullptr;
        std::uint32_t Style = 0;
        std::uint32_t ExStyle = 0;
        std::intptr_t UserData = 0;
        ports::WindowPlacement Placement;
        bool Visible = false;
        bool DialogEnded = false;
        ports::IntPtr DialogResult = 0;
        std::map<std::uintptr_t, Timer> Timers;
        bool Destroying = false;
    };
    struct SentMessage {
        ports::WindowHandle Window;
        std::uint32_t Message;
        ports::WParam wParam;
        ports::LParam lParam;
        ports::LResult Result = 0;
        bool Done = false;
    };
    struct Queue {
        std::deque<ports::Msg> Posted;
        std::deque<SentMessage*> Sent;
        bool Quit = false;
        int QuitCode = 0;
    };

    WindowData* Data(ports::WindowHandle window);
    Queue& QueueOf(Scheduler::ThreadId thread);
    void Record(bool sent, ports::WindowHandle window, std::uint32_t thread, std::uint32_t message,
                ports::WParam wParam, ports::LParam lParam);
    bool Matches(const ports::Msg& msg, ports::WindowHandle window, std::uint32_t filterMin,
                 std::uint32_t filterMax);
    bool TakeMessage(Scheduler::ThreadId thread, ports::Msg* msg, ports::WindowHandle window,
                     std::uint32_t filterMin, std::uint32_t filterMax, bool remove);
    vclock::Time NextTimerDue(Scheduler::ThreadId thread);
    bool HasSent(Scheduler::ThreadId thread);
    void DeliverSent(std::unique_lock<std::recursive_mutex>& lock, Scheduler::ThreadId thread);
    ports::LResult Call(std::unique_lock<std::recursive_mutex>& lock, ports::WindowHandle window,
                        std::uint32_t message, ports::WParam wParam, ports::LParam lParam);
    ports::LResult SendLocked(std::unique_lock<std::recursive_mutex>& lock, ports::WindowHandle window,
                              std::uint32_t message, ports::WParam wParam, ports::LParam lParam);
    bool PostLocked(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                    ports::LParam lParam);
    ports::WindowHandle MakeWindow(std::unique_lock<std::recursive_mutex>& lock, std::uint32_t exStyle,
                                   const std::string& className, const std::string& title,
                                   std::uint32_t style, ports::WindowHandle parent, ports::WindowProc proc,
                                   ports::DialogProc dlgProc, void* param, bool* created);
    void DestroyLocked(std::unique_lock<std::recursive_mutex>& lock, ports::WindowHandle window);
    void Forget(ports::WindowHandle window);

    Scheduler& scheduler_;
    HostDesktop& desktop_;
    std::function<void(ports::WindowHandle, int)> foreignShowObserver_;
    const std::uint32_t processId_;
    std::map<std::string, std::uint32_t> registered_; // folded name -> number
    std::map<std::uint32_t, std::string> registeredNames_;
    std::uint32_t nextRegistered_ = 0xC0F0;
    std::map<std::string, ports::WindowClass> classes_; // folded name -> class
    std::map<std::string, std::string> classNames_;     // folded name -> name as registered
    std::uint16_t nextAtom_ = 0xC100;
    std::map<std::uintptr_t, WindowData> windows_;
    std::map<Scheduler::ThreadId, Queue> queues_;
    std::map<int, std::string> dialogTitles_;
    std::map<std::uintptr_t, ports::IntPtr> endedDialogs_; // EndDialog results, kept past destruction
    std::vector<MessageRecord> log_;
    std::uint64_t timerOrder_ = 0;
    int endHook_ = 0;
};

} // namespace host
