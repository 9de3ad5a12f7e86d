/*
 * Simulates Win32 window messaging for one package process on the simulated desktop. Each window
 * made here has a record in windows_ with its owning scheduler thread, its procedures, styles,
 * placement and timers, and each thread has a queue of posted messages, a quit flag and a list of
 * pending cross-thread sends. Posting appends to the owner thread's queue. Sending on the same
 * thread calls the procedure directly; sending across threads queues a record on the sender's
 * stack and blocks until the target delivers it from GetMessageA, PeekMessageA, DialogBoxParamA or
 * its own SendLocked wait. Every public call takes the machine lock, scheduler_.Changed() wakes
 * blocked predicates, and a thread-end hook tears down that thread's windows and queue.
 */
#include "platform/host/host_messages.h"

#include "platform/host/host_sync.h"
#include "platform/kernel/km_sim.h"
#include "platform/ports/sync.h"

#include <algorithm>
#include <cctype>

namespace host {

// Hazards: window and dialog procedures are package code and run with the machine lock released
// (they call ports, block, destroy windows, send messages back). After every Call() the window's
// record may be gone, so nothing keeps a WindowData pointer across one.

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;
using ports::WindowHandle;

// Windowing errors used only here; the other codes come from the ports headers.
constexpr std::uint32_t kErrorClassAlreadyExists = 1410; // ERROR_CLASS_ALREADY_EXISTS
constexpr std::uint32_t kErrorCannotFindWndClass = 1407; // ERROR_CANNOT_FIND_WND_CLASS
constexpr std::uint32_t kErrorInvalidIndex = 1413;       // ERROR_INVALID_INDEX
constexpr std::uint32_t kErrorInvalidThreadId = 1444;    // ERROR_INVALID_THREAD_ID
// SetTimer clamps every elapse into this millisecond range, so 0 or 5 becomes 10.
constexpr std::uint32_t kUserTimerMinimum = 10;          // USER_TIMER_MINIMUM
constexpr std::uint32_t kUserTimerMaximum = 0x7FFFFFFF;  // USER_TIMER_MAXIMUM

// windows_ and endedDialogs_ are keyed by the handle's integer value.
std::uintptr_t Key(WindowHandle window) {
    return static_cast<std::uintptr_t>(window);
}

// Lowercases byte by byte, so class and registered-message names match regardless of case:
// "MyClass" and "MYCLASS" give one key.
std::string Fold(const std::string& s) {
    std::string out;
    for (char c : s) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

} // namespace

// The hook runs once for each ended scheduler thread and holds this pointer, which is why the
// destructor removes it.
HostMessages::HostMessages(Scheduler& scheduler, HostDesktop& desktop, std::uint32_t processId)
    : scheduler_(scheduler), desktop_(desktop), processId_(processId) {
    // A window goes with the thread that made it; nothing is sent to a thread that has ended.
    endHook_ = scheduler_.AddThreadEndHook([this](Scheduler::ThreadId thread) {
        // Handles are collected first because Forget erases from windows_, which would invalidate
        // the range loop's iterator.
        std::vector<std::uintptr_t> owned;
        for (const auto& entry : windows_) {
            if (entry.second.Thread == thread) {
                owned.push_back(entry.first);
            }
        }
        // No WM_DESTROY or WM_NCDESTROY is sent here, because the thread that would run the
        // procedure has ended.
        for (std::uintptr_t window : owned) {
            Forget(WindowHandle{window});
            desktop_.DestroyWindow(WindowHandle{window});
        }
        // Forget has already marked sends to these windows done; Changed wakes those senders so
        // they return.
        queues_.erase(thread);
        scheduler_.Changed();
    });
}

// After removal the hook can no longer run against a destroyed object.
HostMessages::~HostMessages() {
    scheduler_.RemoveThreadEndHook(endHook_);
}

// ---- Internals (lock held) ----------------------------------------------------------------------

HostMessages::WindowData* HostMessages::Data(WindowHandle window) {
    // Returns the live record or null. A record whose desktop window has already gone is erased
    // here, so every lookup also prunes windows destroyed outside this object.
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return nullptr;
    }
    if (!desktop_.IsWindow(window)) {
        windows_.erase(it); // destroyed from outside (the simulator), with its parent, ...
        return nullptr;
    }
    // The pointer stays valid only until windows_ changes or Call releases the lock.
    return &it->second;
}

// operator[] creates an empty queue on first use, so a thread gets one as soon as anything is
// posted to it or it reads; the thread-end hook erases it.
HostMessages::Queue& HostMessages::QueueOf(Scheduler::ThreadId thread) {
    return queues_[thread];
}

// The inspection log takes one entry per post or send. A message number registered through
// RegisterWindowMessageA also carries the name it was registered under.
void HostMessages::Record(bool sent, WindowHandle window, std::uint32_t thread, std::uint32_t message,
                          ports::WParam wParam, ports::LParam lParam) {
    MessageRecord record;
    record.When = scheduler_.Now();
    record.Sent = sent;
    record.Window = window;
    record.Thread = thread;
    record.Message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    auto it = registeredNames_.find(message);
    if (it != registeredNames_.end()) {
        record.Name = it->second;
    }
    log_.push_back(record);
}

// WM_QUIT passes every filter. A null window matches any window, and a 0..0 range means no message
// filter; for example, range 0x100..0x108 takes 0x102 but not 0x200.
bool HostMessages::Matches(const ports::Msg& msg, WindowHandle window, std::uint32_t filterMin,
                           std::uint32_t filterMax) {
    if (msg.Message == ports::kWmQuit) {
        return true;
    }
    if (window != ports::kNoWindow && msg.Window != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.Message >= filterMin && msg.Message <= filterMax;
}

// Priority is posted messages first (oldest matching first), then a pending quit, then one due
// timer. With remove false it only peeks, which is how the Block predicates test for input without
// changing state.
bool HostMessages::TakeMessage(Scheduler::ThreadId thread, ports::Msg* msg, WindowHandle window,
                               std::uint32_t filterMin, std::uint32_t filterMax, bool remove) {
    Queue& queue = QueueOf(thread);
    for (auto it = queue.Posted.begin(); it != queue.Posted.end(); ++it) {
        if (Matches(*it, window, filterMin, filterMax)) {
            *msg = *it;
            if (remove) {
                queue.Posted.erase(it);
            }
            return true;
        }
    }
    // The quit flag is looked at only once no posted message matches, so messages posted before or
    // after PostQuitMessage are all taken first. The flag holds one quit and its code.
    if (queue.Quit) {
        *msg = ports::Msg{};
        msg->Message = ports::kWmQuit;
        msg->wParam = static_cast<ports::WParam>(queue.QuitCode);
        // Message times are virtual milliseconds truncated to 32 bits.
        msg->Time = static_cast<std::uint32_t>(scheduler_.Now() / vclock::kMillisecond);
        if (remove) {
            queue.Quit = false;
        }
        return true;
    }
    // WM_TIMER comes last, for the timer due first (then the one set first).
    const vclock::Time now = scheduler_.Now();
    // The timer search covers only windows owned by this thread, and only the filtered window if
    // one is given.
    Timer* due = nullptr;
    std::uintptr_t dueWindow = 0;
    std::uintptr_t dueId = 0;
    for (auto& entry : windows_) {
        WindowData& data = entry.second;
        if (data.Thread != thread || (window != ports::kNoWindow && entry.first != Key(window))) {
            continue;
        }
        for (auto& timer : data.Timers) {
            if (timer.second.Due > now) {
                continue;
            }
            // The earliest Due wins, and ties go to the lowest Order. SetTimer stamps a fresh
            // Order on every call, so the timer set or reset first comes first.
            if (due == nullptr || timer.second.Due < due->Due ||
                (timer.second.Due == due->Due && timer.second.Order < due->Order)) {
                due = &timer.second;
                dueWindow = entry.first;
                dueId = timer.first;
            }
        }
    }
    if (due == nullptr) {
        return false;
    }
    ports::Msg timerMsg;
    timerMsg.Window = WindowHandle{dueWindow};
    timerMsg.Message = ports::kWmTimer;
    timerMsg.wParam = dueId;
    timerMsg.Time = static_cast<std::uint32_t>(now / vclock::kMillisecond);
    // The chosen timer must still pass the message filter and its window must still be on the
    // desktop; otherwise nothing is returned this time.
    if (!Matches(timerMsg, window, filterMin, filterMax) || !desktop_.IsWindow(timerMsg.Window)) {
        return false;
    }
    *msg = timerMsg;
    if (remove) {
        // Taking the timer moves Due on by one period. If the thread fell several periods behind,
        // the missed ticks collapse into one. For example, with a 100 ms period, Due 1000 and now
        // 1350: 1100 <= 1350, so Due becomes 1450.
        const vclock::Time period = static_cast<vclock::Time>(due->Period) * vclock::kMillisecond;
        due->Due += period;
        if (due->Due <= now) {
            due->Due = now + period;
        }
    }
    return true;
}

// Gives the earliest Due among the thread's timers, or kNever. It is passed to Scheduler::Block as
// the wake-up time so a waiting loop wakes for WM_TIMER.
vclock::Time HostMessages::NextTimerDue(Scheduler::ThreadId thread) {
    vclock::Time next = kNever;
    for (auto& entry : windows_) {
        if (entry.second.Thread != thread) {
            continue;
        }
        for (auto& timer : entry.second.Timers) {
            next = std::min(next, timer.second.Due);
        }
    }
    return next;
}

// Uses find rather than QueueOf, so a predicate check never creates a queue.
bool HostMessages::HasSent(Scheduler::ThreadId thread) {
    auto it = queues_.find(thread);
    return it != queues_.end() && !it->second.Sent.empty();
}

// Runs every send queued for this thread, oldest first. QueueOf is looked up again each pass
// because Call releases the lock, and the thread-end hook may erase queues meanwhile.
void HostMessages::DeliverSent(Lock& lock, Scheduler::ThreadId thread) {
    for (;;) {
        Queue& queue = QueueOf(thread);
        if (queue.Sent.empty()) {
            return;
        }
        // The record is popped before the call, so a nested DeliverSent inside the procedure does
        // not run it a second time.
        SentMessage* sent = queue.Sent.front();
        queue.Sent.pop_front();
        const ports::LResult result = Call(lock, sent->Window, sent->Message, sent->wParam, sent->lParam);
        // Done plus Changed is what lets the sender's Block predicate see the reply.
        sent->Result = result;
        sent->Done = true;
        scheduler_.Changed();
    }
}

// The procedure pointers are copied before unlocking because the record can be erased while
// package code runs. An unknown window yields 0, and a dialog procedure takes precedence over a
// window procedure.
ports::LResult HostMessages::Call(Lock& lock, WindowHandle window, std::uint32_t message,
                                  ports::WParam wParam, ports::LParam lParam) {
    WindowData* data = Data(window);
    if (data == nullptr) {
        return 0;
    }
    const ports::WindowProc proc = data->Proc;
    const ports::DialogProc dlgProc = data->DlgProc;
    lock.unlock();
    ports::LResult result = 0;
    if (dlgProc != nullptr) {
        result = dlgProc(window, message, wParam, lParam);
        // The dialog manager's defaults for what the dialog procedure left alone.
        if (result == 0 && message == ports::kWmClose) {
            // An unhandled WM_CLOSE becomes an IDCANCEL command. That command's result is dropped,
            // so the result stays 0.
            dlgProc(window, ports::kWmCommand, ports::kIdCancel, 0);
        }
    } else if (proc != nullptr) {
        result = proc(window, message, wParam, lParam);
    }
    // Relocked before returning, so callers must look the window up again through Data.
    lock.lock();
    return result;
}

ports::LResult HostMessages::SendLocked(Lock& lock, WindowHandle window, std::uint32_t message,
                                        ports::WParam wParam, ports::LParam lParam) {
    // Broadcast sends, in turn, to each top-level window that has a record here and discards the
    // replies. Windows of other programs are skipped, and the result is always 0.
    if (window == ports::kHwndBroadcast) {
        for (WindowHandle top : desktop_.TopLevelWindows()) {
            if (Data(top) != nullptr) {
                SendLocked(lock, top, message, wParam, lParam);
            }
        }
        return 0;
    }
    WindowData* data = Data(window);
    if (data == nullptr) {
        // A window the desktop knows but that has no record here belongs to another program, so
        // the send returns 0 without setting an error.
        if (!desktop_.IsWindow(window)) {
            SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        }
        return 0;
    }
    const Scheduler::ThreadId me = scheduler_.CurrentThread();
    const Scheduler::ThreadId target = data->Thread;
    // On the owning thread the procedure is called directly, with no queueing.
    if (target == me) {
        return Call(lock, window, message, wParam, lParam);
    }
    // The target thread reads this record through the pointer and writes Result and Done into it.
    SentMessage sent{window, message, wParam, lParam};
    QueueOf(target).Sent.push_back(&sent);
    scheduler_.Changed();
    // The record lives on this stack: whatever ends the wait (teardown included) takes it back out
    // of the target's queue.
    struct Unqueue {
        HostMessages* self;
        Scheduler::ThreadId target;
        SentMessage* sent;
        // Runs on every exit from the wait, so the target's queue never keeps a pointer to this
        // stack frame.
        ~Unqueue() {
            std::deque<SentMessage*>& q = self->QueueOf(target).Sent;
            q.erase(std::remove(q.begin(), q.end(), sent), q.end());
        }
    } unqueue{this, target, &sent};
    while (!sent.Done) {
        // The window may go while its thread has not yet answered (its thread ends): the answer is 0.
        const bool ok = scheduler_.Block(
            lock, [&] { return sent.Done || HasSent(me) || Data(window) == nullptr; }, [] { return kNever; });
        if (!sent.Done && Data(window) == nullptr) {
            return 0;
        }
        // When Block reports failure, the send gives up with 0.
        if (!ok) {
            return 0;
        }
        if (!sent.Done) {
            DeliverSent(lock, me); // a thread waiting for a reply still answers messages sent to it
        }
    }
    return sent.Result;
}

// Builds one message stamped with the current virtual time and routes it by target.
bool HostMessages::PostLocked(WindowHandle window, std::uint32_t message, ports::WParam wParam,
                              ports::LParam lParam) {
    ports::Msg msg;
    msg.Message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.Time = static_cast<std::uint32_t>(scheduler_.Now() / vclock::kMillisecond);
    // Broadcast gives each top-level window that has a record here its own copy in its owner
    // thread's queue, and always reports success.
    if (window == ports::kHwndBroadcast) {
        for (WindowHandle top : desktop_.TopLevelWindows()) {
            if (WindowData* data = Data(top)) {
                msg.Window = top;
                QueueOf(data->Thread).Posted.push_back(msg);
            }
        }
        scheduler_.Changed();
        return true;
    }
    // A null window makes a thread message in the calling thread's own queue.
    if (window == ports::kNoWindow) {
        QueueOf(scheduler_.CurrentThread()).Posted.push_back(msg);
        scheduler_.Changed();
        return true;
    }
    WindowData* data = Data(window);
    if (data == nullptr) {
        if (desktop_.IsWindow(window)) {
            return true; // a window of another program: it takes the message, nothing here sees it
        }
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return false;
    }
    msg.Window = window;
    QueueOf(data->Thread).Posted.push_back(msg);
    scheduler_.Changed();
    return true;
}

// Only WS_CHILD with a parent gets a desktop parent; everything else is top-level. The record
// exists before WM_CREATE so the procedure can already use its window through this object. created
// is true once a desktop window exists, even if WM_CREATE later refuses it.
WindowHandle HostMessages::MakeWindow(Lock& lock, std::uint32_t exStyle, const std::string& className,
                                      const std::string& title, std::uint32_t style, WindowHandle parent,
                                      ports::WindowProc proc, ports::DialogProc dlgProc, void* param,
                                      bool* created) {
    *created = false;
    const bool child = (style & ports::kWsChild) != 0 && parent != ports::kNoWindow;
    const WindowHandle window = desktop_.CreateWindow(className, title, child ? parent : ports::kNoWindow);
    if (window == ports::kNoWindow) {
        return window;
    }
    WindowData& data = windows_[Key(window)];
    data.Thread = scheduler_.CurrentThread();
    data.Proc = proc;
    data.DlgProc = dlgProc;
    data.Style = style;
    data.ExStyle = exStyle;
    data.Visible = (style & ports::kWsVisible) != 0;
    // The initial show command follows WS_VISIBLE: SW_SHOWNORMAL if it is set, SW_HIDE if not.
    data.Placement.ShowCmd = data.Visible ? ports::kSwShowNormal : ports::kSwHide;
    desktop_.SetWindowVisible(window, data.Visible);
    *created = true;
    // Dialogs pass no window procedure and get no WM_CREATE; CreateDialogParamA sends
    // WM_INITDIALOG instead.
    if (proc != nullptr) {
        ports::CreateStruct cs;
        cs.CreateParams = param;
        cs.Parent = parent;
        cs.Style = static_cast<std::int32_t>(style);
        cs.Name = title.c_str();
        cs.ClassName = className.c_str();
        cs.ExStyle = exStyle;
        // A WM_CREATE result of -1 refuses the window. It is destroyed, so WM_DESTROY and
        // WM_NCDESTROY still reach the procedure, and null is returned.
        if (Call(lock, window, ports::kWmCreate, 0, reinterpret_cast<ports::LParam>(&cs)) == -1) {
            DestroyLocked(lock, window);
            return ports::kNoWindow;
        }
    }
    // The procedure may have destroyed its own window during WM_CREATE.
    return Data(window) == nullptr ? ports::kNoWindow : window;
}

// Without a record, only the desktop window is destroyed. With one, the Destroying flag makes a
// DestroyWindow issued from inside WM_DESTROY a no-op. Timers are cleared first so no WM_TIMER is
// taken during teardown. The order is WM_DESTROY, WM_NCDESTROY, Forget, then the desktop.
void HostMessages::DestroyLocked(Lock& lock, WindowHandle window) {
    WindowData* data = Data(window);
    if (data == nullptr) {
        desktop_.DestroyWindow(window);
        return;
    }
    if (data->Destroying) {
        return;
    }
    data->Destroying = true;
    data->Timers.clear();
    Call(lock, window, ports::kWmDestroy, 0, 0);
    Call(lock, window, ports::kWmNcDestroy, 0, 0);
    Forget(window);
    desktop_.DestroyWindow(window);
    scheduler_.Changed();
}

// Removes every trace of the window from all threads: its record, its posted messages, and its
// pending sends, whose senders are released. Each sender's Unqueue may try the same removal again,
// which finds nothing.
void HostMessages::Forget(WindowHandle window) {
    windows_.erase(Key(window));
    for (auto& entry : queues_) {
        Queue& queue = entry.second;
        queue.Posted.erase(std::remove_if(queue.Posted.begin(), queue.Posted.end(),
                                          [&](const ports::Msg& m) { return m.Window == window; }),
                           queue.Posted.end());
        for (SentMessage* sent : queue.Sent) {
            if (sent->Window == window) {
                sent->Done = true; // the sender gets 0
            }
        }
        queue.Sent.erase(std::remove_if(queue.Sent.begin(), queue.Sent.end(),
                                        [&](const SentMessage* s) { return s->Window == window; }),
                         queue.Sent.end());
    }
}

// ---- Registered messages and classes ------------------------------------------------------------

std::uint32_t HostMessages::RegisterWindowMessageA(const char* name) {
    // A null or empty name fails before the lock is taken.
    if (name == nullptr || *name == '\0') {
        SetThreadLastErrorValue(ports::kErrorInvalidParameter);
        return 0;
    }
    Lock lock(km::MachineLock());
    // Matching is case-insensitive: "MyMsg" and "MYMSG" return the same number.
    const std::string key = Fold(name);
    auto it = registered_.find(key);
    if (it != registered_.end()) {
        return it->second;
    }
    // Numbers are handed out in sequence and never reused; once kRegisteredMessageLast is passed,
    // each new name fails.
    if (nextRegistered_ > ports::kRegisteredMessageLast) {
        SetThreadLastErrorValue(ports::kErrorNotEnoughMemory);
        return 0;
    }
    const std::uint32_t number = nextRegistered_++;
    registered_[key] = number;
    // The name map keeps the spelling of the first registration, and the log and RegisteredName
    // report that spelling.
    registeredNames_[number] = name;
    return number;
}

std::uint32_t HostMessages::RegisterWindowMessageW(const wchar_t* name) {
    if (name == nullptr) {
        return RegisterWindowMessageA(nullptr);
    }
    std::string narrow;
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        const auto unit = static_cast<std::uint32_t>(*p);
        narrow.push_back(unit <= 0xFF ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return RegisterWindowMessageA(narrow.c_str());
}

// A class needs a non-empty name and a window procedure. Names compare case-insensitively, and the
// dialog class name is refused as already existing.
std::uint16_t HostMessages::RegisterClassA(const ports::WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->ClassName == nullptr || *windowClass->ClassName == '\0' ||
        windowClass->WndProc == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidParameter);
        return 0;
    }
    Lock lock(km::MachineLock());
    const std::string key = Fold(windowClass->ClassName);
    if (classes_.count(key) != 0 || key == ports::kDialogClassName) {
        SetThreadLastErrorValue(kErrorClassAlreadyExists);
        return 0;
    }
    classes_[key] = *windowClass;
    // The caller's spelling is kept as a string and passed to the desktop for windows of this
    // class.
    classNames_[key] = windowClass->ClassName;
    return nextAtom_++;
}

// ---- Windows ------------------------------------------------------------------------------------

WindowHandle HostMessages::CreateWindowExA(std::uint32_t exStyle, const char* className,
                                           const char* windowName, std::uint32_t style, int, int, int, int,
                                           WindowHandle parent, void* param) {
    // Position and size are ignored. A null class name folds to an empty key, which no
    // registration can create, so it fails as an unknown class.
    Lock lock(km::MachineLock());
    const std::string key = Fold(className == nullptr ? std::string() : className);
    auto it = classes_.find(key);
    if (it == classes_.end()) {
        SetThreadLastErrorValue(kErrorCannotFindWndClass);
        return ports::kNoWindow;
    }
    // The parent may be a window of this process or any window the desktop knows.
    if (parent != ports::kNoWindow && Data(parent) == nullptr && !desktop_.IsWindow(parent)) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return ports::kNoWindow;
    }
    bool created = false;
    return MakeWindow(lock, exStyle, classNames_[key], windowName == nullptr ? std::string() : windowName,
                      style, parent, it->second.WndProc, nullptr, param, &created);
}

// Only WM_CLOSE is acted on, by destroying the window through the public call; every other message
// returns 0.
ports::LResult HostMessages::DefWindowProcA(WindowHandle window, std::uint32_t message, ports::WParam,
                                            ports::LParam) {
    if (message == ports::kWmClose) {
        DestroyWindow(window);
    }
    return 0;
}

ports::Bool HostMessages::DestroyWindow(WindowHandle window) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    // Only the owning thread may destroy the window.
    if (data->Thread != scheduler_.CurrentThread()) {
        SetThreadLastErrorValue(ports::kErrorAccessDenied); // only the owning thread may destroy it
        return 0;
    }
    DestroyLocked(lock, window);
    return 1;
}

ports::Bool HostMessages::IsWindow(WindowHandle window) {
    Lock lock(km::MachineLock());
    // Windows of other programs count as windows too.
    return (Data(window) != nullptr || desktop_.IsWindow(window)) ? 1 : 0;
}

// Works only for windows made here. The process id is always this object's processId_, and the
// thread id is the scheduler id of the creating thread.
std::uint32_t HostMessages::GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    if (processId != nullptr) {
        *processId = processId_;
    }
    return data->Thread;
}

// ---- Dialogs ------------------------------------------------------------------------------------

WindowHandle HostMessages::CreateDialogParamA(ports::ModuleHandle, int templateId, WindowHandle parent,
                                              ports::DialogProc proc, ports::LParam initParam) {
    // No template is loaded: the dialog gets only the title set through SetDialogTitle (empty
    // otherwise) and WS_POPUP without WS_VISIBLE, so it starts hidden.
    if (proc == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidParameter);
        return ports::kNoWindow;
    }
    Lock lock(km::MachineLock());
    auto title = dialogTitles_.find(templateId);
    bool created = false;
    const WindowHandle dialog = MakeWindow(lock, 0, ports::kDialogClassName,
                                           title == dialogTitles_.end() ? std::string() : title->second,
                                           ports::kWsPopup, parent, nullptr, proc, nullptr, &created);
    if (dialog == ports::kNoWindow) {
        return dialog;
    }
    // The WM_INITDIALOG result is ignored. The procedure may end or destroy the dialog inside it,
    // which the check below catches.
    Call(lock, dialog, ports::kWmInitDialog, 0, initParam);
    return Data(dialog) == nullptr ? ports::kNoWindow : dialog;
}

// Returns -1 when the dialog cannot be made.
ports::IntPtr HostMessages::DialogBoxParamA(ports::ModuleHandle instance, int templateId, WindowHandle parent,
                                            ports::DialogProc proc, ports::LParam initParam) {
    const WindowHandle dialog = CreateDialogParamA(instance, templateId, parent, proc, initParam);
    if (dialog == ports::kNoWindow) {
        return -1;
    }
    Lock lock(km::MachineLock());
    const Scheduler::ThreadId me = scheduler_.CurrentThread();
    // The modal loop runs every message of this thread, including other windows', until the dialog
    // ends, is destroyed, or the wait fails.
    for (;;) {
        WindowData* data = Data(dialog);
        if (data == nullptr) {
            break;
        }
        // DialogEnded is checked at the top of each pass, so an EndDialog from inside the
        // procedure takes effect on the next pass.
        if (data->DialogEnded) {
            DestroyLocked(lock, dialog);
            break;
        }
        DeliverSent(lock, me);
        ports::Msg msg;
        if (!TakeMessage(me, &msg, ports::kNoWindow, 0, 0, true)) {
            ports::Msg peek;
            // Waits for the dialog to end, a send to this thread, a message to peek, or the
            // thread's next timer.
            const bool ok = scheduler_.Block(
                lock,
                [&] {
                    WindowData* d = Data(dialog);
                    return d == nullptr || d->DialogEnded || HasSent(me) ||
                           TakeMessage(me, &peek, ports::kNoWindow, 0, 0, false);
                },
                [&] { return NextTimerDue(me); });
            if (!ok) {
                break;
            }
            continue;
        }
        if (msg.Message == ports::kWmQuit) {
            // The quit is for the loop outside this dialog: end the dialog and leave it queued.
            Queue& queue = QueueOf(me);
            queue.Quit = true;
            queue.QuitCode = static_cast<int>(msg.wParam);
            DestroyLocked(lock, dialog);
            break;
        }
        // The lock is fully released first because the recursive mutex would otherwise stay held
        // one level deep inside Call, and the procedures would run under it.
        lock.unlock();
        if (IsDialogMessageA(dialog, &msg) == 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        lock.lock();
    }
    // The result lives in endedDialogs_ because the window record is already erased by now. A
    // dialog destroyed without EndDialog returns 0.
    auto ended = endedDialogs_.find(Key(dialog));
    if (ended == endedDialogs_.end()) {
        return 0;
    }
    const ports::IntPtr result = ended->second;
    endedDialogs_.erase(ended);
    return result;
}

// Only marks the dialog. DialogBoxParamA's loop destroys it, so a modeless dialog from
// CreateDialogParamA is not destroyed by this call.
ports::Bool HostMessages::EndDialog(WindowHandle dialog, ports::IntPtr result) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(dialog);
    if (data == nullptr || data->DlgProc == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    data->DialogEnded = true;
    data->DialogResult = result;
    endedDialogs_[Key(dialog)] = result;
    scheduler_.Changed();
    return 1;
}

ports::Bool HostMessages::IsDialogMessageA(WindowHandle dialog, ports::Msg* msg) {
    if (msg == nullptr) {
        return 0;
    }
    Lock lock(km::MachineLock());
    // Only messages addressed to the dialog window itself are handled.
    if (msg->Window != dialog || Data(dialog) == nullptr) {
        return 0;
    }
    // Escape becomes IDCANCEL and Return becomes IDOK, each sent as WM_COMMAND.
    if (msg->Message == ports::kWmKeyDown &&
        (msg->wParam == ports::kVkEscape || msg->wParam == ports::kVkReturn)) {
        const ports::WParam command = msg->wParam == ports::kVkEscape ? ports::kIdCancel : ports::kIdOk;
        Call(lock, dialog, ports::kWmCommand, command, 0);
        return 1;
    }
    // Any other message to the dialog goes straight to its procedure and counts as handled, so the
    // caller does not dispatch it again.
    Call(lock, dialog, msg->Message, msg->wParam, msg->lParam);
    return 1;
}

// ---- The message loop ---------------------------------------------------------------------------

ports::Bool HostMessages::GetMessageA(ports::Msg* msg, WindowHandle window, std::uint32_t filterMin,
                                      std::uint32_t filterMax) {
    // Returns -1 on a bad argument or a failed wait, 0 for WM_QUIT, and 1 otherwise.
    if (msg == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidParameter);
        return -1;
    }
    Lock lock(km::MachineLock());
    const Scheduler::ThreadId me = scheduler_.CurrentThread();
    for (;;) {
        // Checked on each pass because the filtered window can be destroyed while the thread
        // waits.
        if (window != ports::kNoWindow && Data(window) == nullptr) {
            SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
            return -1;
        }
        // Pending sends are served before any posted message is taken.
        DeliverSent(lock, me);
        if (TakeMessage(me, msg, window, filterMin, filterMax, true)) {
            return msg->Message == ports::kWmQuit ? 0 : 1;
        }
        ports::Msg peek;
        const bool ok = scheduler_.Block(
            lock,
            [&] {
                // The peek only tests for input, so nothing is consumed until the next pass.
                return HasSent(me) || TakeMessage(me, &peek, window, filterMin, filterMax, false) ||
                       (window != ports::kNoWindow && Data(window) == nullptr);
            },
            [&] { return NextTimerDue(me); });
        if (!ok) {
            SetThreadLastErrorValue(ports::kErrorInvalidParameter);
            return -1; // nothing can ever arrive (a controller-thread loop with nothing left to run)
        }
    }
}

// Never waits. It serves pending sends, then takes or peeks according to the PM_REMOVE bit.
ports::Bool HostMessages::PeekMessageA(ports::Msg* msg, WindowHandle window, std::uint32_t filterMin,
                                       std::uint32_t filterMax, std::uint32_t removeMessage) {
    if (msg == nullptr) {
        return 0;
    }
    Lock lock(km::MachineLock());
    const Scheduler::ThreadId me = scheduler_.CurrentThread();
    DeliverSent(lock, me);
    return TakeMessage(me, msg, window, filterMin, filterMax, (removeMessage & ports::kPmRemove) != 0) ? 1
                                                                                                       : 0;
}

// Produces no character messages; it only reports 1 for key-down and system key-down messages.
ports::Bool HostMessages::TranslateMessage(const ports::Msg* msg) {
    return (msg != nullptr && (msg->Message == ports::kWmKeyDown || msg->Message == ports::kWmSysKeyDown))
               ? 1
               : 0;
}

ports::LResult HostMessages::DispatchMessageA(const ports::Msg* msg) {
    // Thread messages have no window and are not dispatched.
    if (msg == nullptr || msg->Window == ports::kNoWindow) {
        return 0;
    }
    Lock lock(km::MachineLock());
    WindowData* data = Data(msg->Window);
    // Windows of other threads or other programs are not called from here.
    if (data == nullptr || data->Thread != scheduler_.CurrentThread()) {
        return 0;
    }
    return Call(lock, msg->Window, msg->Message, msg->wParam, msg->lParam);
}

// A second call before the quit is taken overwrites the code, since there is only one flag.
void HostMessages::PostQuitMessage(int exitCode) {
    Lock lock(km::MachineLock());
    Queue& queue = QueueOf(scheduler_.CurrentThread());
    queue.Quit = true;
    queue.QuitCode = exitCode;
    scheduler_.Changed();
}

// ---- Posting and sending ------------------------------------------------------------------------

ports::Bool HostMessages::PostMessageA(WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                       ports::LParam lParam) {
    Lock lock(km::MachineLock());
    // The log entry is written before routing, so failed posts are logged too.
    Record(false, window, 0, message, wParam, lParam);
    return PostLocked(window, message, wParam, lParam) ? 1 : 0;
}

ports::LResult HostMessages::SendMessageA(WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                          ports::LParam lParam) {
    Lock lock(km::MachineLock());
    // Logged before sending, so sends that fail are logged as well.
    Record(true, window, 0, message, wParam, lParam);
    return SendLocked(lock, window, message, wParam, lParam);
}

ports::Bool HostMessages::PostThreadMessageA(std::uint32_t threadId, std::uint32_t message,
                                             ports::WParam wParam, ports::LParam lParam) {
    Lock lock(km::MachineLock());
    // Only the controller thread and package threads can receive thread messages.
    if (threadId != Scheduler::kControllerThread && !scheduler_.IsPackageThread(threadId)) {
        SetThreadLastErrorValue(kErrorInvalidThreadId);
        return 0;
    }
    Record(false, ports::kNoWindow, threadId, message, wParam, lParam);
    ports::Msg msg;
    msg.Message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.Time = static_cast<std::uint32_t>(scheduler_.Now() / vclock::kMillisecond);
    QueueOf(threadId).Posted.push_back(msg);
    scheduler_.Changed();
    return 1;
}

// ---- Timers -------------------------------------------------------------------------------------

std::uintptr_t HostMessages::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t elapse) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    // Example: an elapse of 5 becomes 10, so the timer falls due 10 ms of virtual time from now.
    elapse = std::min(std::max(elapse, kUserTimerMinimum), kUserTimerMaximum);
    Timer& timer = data->Timers[id];
    timer.Period = elapse;
    timer.Due = scheduler_.Now() + static_cast<vclock::Time>(elapse) * vclock::kMillisecond;
    timer.Order = ++timerOrder_;
    scheduler_.Changed();
    // A nonzero id is returned as given; id 0 reports 1.
    return id == 0 ? 1 : id;
}

ports::Bool HostMessages::KillTimer(WindowHandle window, std::uintptr_t id) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    // A bad window sets an invalid-handle error, and an unknown timer id sets an invalid-parameter
    // error.
    if (data == nullptr || data->Timers.erase(id) == 0) {
        SetThreadLastErrorValue(data == nullptr ? ports::kErrorInvalidWindowHandle
                                                : ports::kErrorInvalidParameter);
        return 0;
    }
    scheduler_.Changed();
    return 1;
}

// ---- Styles and placement -----------------------------------------------------------------------

std::intptr_t HostMessages::GetWindowLongPtrA(WindowHandle window, int index) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    // Only style, extended style and user data are supported. Styles come back sign-extended from
    // 32 bits, so a style with bit 31 set reads as negative.
    switch (index) {
    case ports::kGwlStyle:
        return static_cast<std::int32_t>(data->Style);
    case ports::kGwlExStyle:
        return static_cast<std::int32_t>(data->ExStyle);
    case ports::kGwlpUserData:
        return data->UserData;
    default:
        SetThreadLastErrorValue(kErrorInvalidIndex);
        return 0;
    }
}

std::intptr_t HostMessages::SetWindowLongPtrA(WindowHandle window, int index, std::intptr_t value) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr) {
        SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
        return 0;
    }
    std::intptr_t old = 0;
    // Returns the previous value, following the same conventions as GetWindowLongPtrA.
    switch (index) {
    case ports::kGwlStyle:
        old = static_cast<std::int32_t>(data->Style);
        data->Style = static_cast<std::uint32_t>(value);
        // Writing the style also applies WS_VISIBLE to the record and the desktop.
        data->Visible = (data->Style & ports::kWsVisible) != 0;
        desktop_.SetWindowVisible(window, data->Visible);
        return old;
    case ports::kGwlExStyle:
        old = static_cast<std::int32_t>(data->ExStyle);
        data->ExStyle = static_cast<std::uint32_t>(value);
        return old;
    case ports::kGwlpUserData:
        old = data->UserData;
        data->UserData = value;
        return old;
    default:
        SetThreadLastErrorValue(kErrorInvalidIndex);
        return 0;
    }
}

std::int32_t HostMessages::GetWindowLongA(WindowHandle window, int index) {
    return static_cast<std::int32_t>(GetWindowLongPtrA(window, index));
}

std::int32_t HostMessages::SetWindowLongA(WindowHandle window, int index, std::int32_t value) {
    if (index == ports::kGwlStyle || index == ports::kGwlExStyle) {
        // Styles are 32-bit masks: keep the bits, not the sign.
        return static_cast<std::int32_t>(
            SetWindowLongPtrA(window, index, static_cast<std::intptr_t>(static_cast<std::uint32_t>(value))));
    }
    // User data keeps its sign: -1 is stored as -1.
    return static_cast<std::int32_t>(SetWindowLongPtrA(window, index, value));
}

ports::Bool HostMessages::GetWindowPlacement(WindowHandle window, ports::WindowPlacement* placement) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    // Length must equal sizeof(ports::WindowPlacement) or the call fails with an invalid-parameter
    // error.
    if (data == nullptr || placement == nullptr || placement->Length != sizeof(ports::WindowPlacement)) {
        SetThreadLastErrorValue(data == nullptr ? ports::kErrorInvalidWindowHandle
                                                : ports::kErrorInvalidParameter);
        return 0;
    }
    *placement = data->Placement;
    // A hidden window reports SW_HIDE, while its stored show command stays for when it is shown
    // again.
    placement->ShowCmd = data->Visible ? data->Placement.ShowCmd : ports::kSwHide;
    return 1;
}

ports::Bool HostMessages::SetWindowPlacement(WindowHandle window, const ports::WindowPlacement* placement) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    if (data == nullptr || placement == nullptr || placement->Length != sizeof(ports::WindowPlacement)) {
        SetThreadLastErrorValue(data == nullptr ? ports::kErrorInvalidWindowHandle
                                                : ports::kErrorInvalidParameter);
        return 0;
    }
    data->Placement = *placement;
    // Any show command other than SW_HIDE makes the window visible and sets WS_VISIBLE.
    data->Visible = placement->ShowCmd != ports::kSwHide;
    data->Style = data->Visible ? (data->Style | ports::kWsVisible) : (data->Style & ~ports::kWsVisible);
    desktop_.SetWindowVisible(window, data->Visible);
    return 1;
}

// Returns whether the window was visible before the call.
ports::Bool HostMessages::ShowWindow(WindowHandle window, int command) {
    std::function<void(WindowHandle, int)> observer;
    bool was = false;
    {
        Lock lock(km::MachineLock());
        WindowData* data = Data(window);
        if (data != nullptr) {
            was = data->Visible;
            // For windows made here, any command other than SW_HIDE counts as visible, minimize
            // included.
            data->Visible = command != static_cast<int>(ports::kSwHide);
            data->Style =
                data->Visible ? (data->Style | ports::kWsVisible) : (data->Style & ~ports::kWsVisible);
            data->Placement.ShowCmd = static_cast<std::uint32_t>(command);
            desktop_.SetShowCommand(window, command);
            return was ? 1 : 0;
        }
        // Another program's window (the hook library's window commands act on the foreground
        // window): only the desktop knows it.
        if (!desktop_.IsWindow(window)) {
            SetThreadLastErrorValue(ports::kErrorInvalidWindowHandle);
            return 0;
        }
        was = desktop_.IsWindowVisible(window);
        desktop_.SetShowCommand(window, command);
        // The observer is copied under the lock and called after releasing it, so it may call back
        // into this object.
        observer = foreignShowObserver_;
    }
    if (observer) {
        observer(window, command);
    }
    return was ? 1 : 0;
}

void HostMessages::SetForeignShowObserver(std::function<void(WindowHandle, int)> observer) {
    Lock lock(km::MachineLock());
    foreignShowObserver_ = std::move(observer);
}

// ---- Inspection ---------------------------------------------------------------------------------

void HostMessages::SetDialogTitle(int templateId, const std::string& title) {
    // Applies to dialogs created from this template id afterwards.
    Lock lock(km::MachineLock());
    dialogTitles_[templateId] = title;
}

std::vector<MessageRecord> HostMessages::Log() {
    Lock lock(km::MachineLock());
    // Returns a copy, so later messages do not change what the caller holds.
    return log_;
}

void HostMessages::ClearLog() {
    Lock lock(km::MachineLock());
    log_.clear();
}

std::string HostMessages::RegisteredName(std::uint32_t message) {
    Lock lock(km::MachineLock());
    auto it = registeredNames_.find(message);
    return it == registeredNames_.end() ? std::string() : it->second;
}

// Maps each timer id to its clamped period in milliseconds; an unknown window yields an empty map.
std::map<std::uintptr_t, std::uint32_t> HostMessages::Timers(WindowHandle window) {
    Lock lock(km::MachineLock());
    std::map<std::uintptr_t, std::uint32_t> out;
    if (WindowData* data = Data(window)) {
        for (const auto& timer : data->Timers) {
            out[timer.first] = timer.second.Period;
        }
    }
    return out;
}

bool HostMessages::Visible(WindowHandle window) {
    Lock lock(km::MachineLock());
    WindowData* data = Data(window);
    // Only windows made here report visibility; other programs' windows read as false.
    return data != nullptr && data->Visible;
}

} // namespace host
