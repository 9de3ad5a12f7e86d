/*
 * Simulates the Win32 dialog and list-box calls for a dialog procedure under test: DialogBoxParamW
 * builds a modal dialog from a registered template and runs its message loop until EndDialog or a
 * forced end. The loop first drains posted messages such as commands and timer ticks, then takes
 * scripted user steps queued by Click, SelectRow, Wait and the like, or asks an idle handler; with
 * none it may block in an attached scheduler or press Cancel for the user. Owner-drawn list boxes
 * call back into the procedure to measure, draw and delete rows; Paint hands out temporary device
 * contexts whose drawing calls are recorded as PaintedRow values. Every piece of state is guarded
 * by one mutex, which is released around each call into the procedure, the observer, the language
 * source, the idle handler, the path check and the clock, so these may call back in. The machine
 * lock, where taken, comes before the mutex.
 */
#include "platform/host/host_dialogs.h"

#include "platform/kernel/km_sim.h"
#include "platform/kernel/virtual_clock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr int kCharWidth = 6;   // pixels per character of the dialog font
constexpr int kLineHeight = 13; // pixels per text line
// Rows start one text line tall; an owner-drawn row takes whatever height its WM_MEASUREITEM
// answer sets.
constexpr int kDefaultRowHeight = kLineHeight;

// GetSysColor answers with these four; FillSolidRect treats a full-width fill in kHighlightColor
// as the row being drawn highlighted.
constexpr ports::ColorRef kWindowColor = 0x00FFFFFF;
constexpr ports::ColorRef kWindowTextColor = 0x00000000;
constexpr ports::ColorRef kHighlightColor = 0x00D77800;
constexpr ports::ColorRef kHighlightTextColor = 0x00FFFFFF;

// A horizontal template unit is a quarter of kCharWidth, so units times 6/4 with integer
// truncation: 100 units give 150 pixels, 3 units give 4.
int ToPixelsX(int units) {
    return units * 6 / 4;
}
// A vertical template unit is an eighth of kLineHeight, so units times 13/8 truncated: 40 units
// give 65 pixels, 8 give exactly one line of 13.
int ToPixelsY(int units) {
    return units * 13 / 8;
}

// A language value splits into a primary language in the low ten bits and a sub-language in the
// upper six; ChooseResourceLanguage matches on these parts.
std::uint16_t PrimaryLanguage(std::uint16_t language) {
    return static_cast<std::uint16_t>(language & 0x3FF);
}
std::uint16_t SubLanguage(std::uint16_t language) {
    return static_cast<std::uint16_t>(language >> 10);
}

// Always returns at least one element: empty text gives one empty line, "a\r\nb" gives "a" and
// "b", and a trailing newline adds an empty last line, which DrawTextW counts in its height.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != L'\r') {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    return lines;
}

// The class name handed to the desktop when a control's window is created; a value outside the
// three cases gives an empty name.
const char* ClassNameOf(ports::ControlClass controlClass) {
    switch (controlClass) {
    case ports::ControlClass::Button:
        return "Button";
    case ports::ControlClass::ListBox:
        return "ListBox";
    case ports::ControlClass::Static:
        return "Static";
    }
    return "";
}

// One byte per character, '?' for anything above 0xFF; used for the titles and texts passed to the
// desktop, which takes narrow strings.
std::string Latin1(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        narrow.push_back(static_cast<std::uint32_t>(c) <= 0xFF ? static_cast<char>(c) : '?');
    }
    return narrow;
}

} // namespace

// Encodes each wchar_t on its own as a code point in UTF-8, one to four bytes chosen by range:
// U+00E9 gives 0xC3 (0xC0|3) then 0xA9 (0x80|0x29). Values at or above 0x110000 become '?'.
std::string NarrowForLog(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x110000) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back('?');
        }
    }
    return out;
}

// Returns 0 for an empty or null list, otherwise one of the listed values: an exact match, then a
// sibling of the same primary language, then the fixed fallback 0x0409, then the first entry.
std::uint16_t ChooseResourceLanguage(const std::uint16_t* available, int count, std::uint16_t ui) {
    if (count <= 0 || available == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (available[i] == ui) {
            return ui;
        }
    }
    // Same primary language: neutral sub-language first, then the default one, then any.
    for (int sub : {0, 1, -1}) {
        for (int i = 0; i < count; ++i) {
            if (PrimaryLanguage(available[i]) == PrimaryLanguage(ui) &&
                (sub < 0 || SubLanguage(available[i]) == sub)) {
                return available[i];
            }
        }
    }
    // No relative of the UI language is offered: 0x0409 if listed, otherwise whatever the
    // resources list first.
    for (int i = 0; i < count; ++i) {
        if (available[i] == 0x0409) {
            return 0x0409;
        }
    }
    return available[0];
}

// First control with the id, or null; the pointer is into the view's own vector and lives as long
// as the view.
const ControlView* DialogView::Control(int id) const {
    for (const ControlView& control : controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// ---- Internal records ---------------------------------------------------------------------------

struct HostDialogs::Control {
    // The record behind one control window; it lives inside its dialog's controls vector, so
    // pointers to it are valid only until that dialog is deleted.
    ports::ControlClass controlClass = ports::ControlClass::Button;
    int id = 0;
    // From NewHandle: the desktop's window when it makes one, otherwise a counter value.
    ports::WindowHandle window{};
    std::wstring text;
    std::uint32_t style = 0;
    bool enabled = true;
    // Pixels relative to the dialog's origin; GetWindowRect adds the dialog's own position.
    ports::Rect rect;
    // data is what LB_SETITEMDATA stored and is handed back in WM_DRAWITEM and WM_DELETEITEM;
    // height comes from WM_MEASUREITEM for owner-drawn lists.
    struct Row {
        std::wstring text;
        std::uintptr_t data = 0;
        int height = kDefaultRowHeight;
    };
    std::vector<Row> rows;
    // What the last Paint recorded, one entry per row in order; DeleteRows clears it because
    // indexes no longer line up.
    std::vector<PaintedRow> painted;
    // Row index of the selection, -1 for none; DeleteRows keeps it pointing at the same row or
    // resets it.
    int selection = -1;

    // Only such lists get WM_MEASUREITEM, WM_DRAWITEM and WM_DELETEITEM calls and are painted by
    // Paint.
    bool OwnerDrawn() const {
        return controlClass == ports::ControlClass::ListBox && (style & ports::kLbsOwnerDrawVariable) != 0;
    }
};

// The record of one open modal dialog, owned by dialogs_ from creation until DialogBoxParamW
// deletes it at the dialog's end.
struct HostDialogs::Dialog {
    ports::WindowHandle window{};
    int templateId = 0;
    std::uint16_t language = 0;
    std::wstring title;
    ports::Rect rect;
    ports::WindowHandle owner{};
    bool enabled = true;
    ports::DialogProc proc = nullptr;
    std::vector<Control> controls;
    // Posted messages, consumed front first by the DialogBoxParamW loop.
    std::deque<ports::Msg> queue;
    // Set once, by EndDialog or by the forced end; a later EndDialog does not change result.
    bool ended = false;
    ports::IntPtr result = 0;
    // elapse is in milliseconds, at least 1; event is the pending clock event; queued stays true
    // from the tick that posts WM_TIMER until the loop takes that message.
    struct Timer {
        std::uint32_t elapse = 0;
        vclock::EventId event = 0;
        bool queued = false;
    };
    // Keyed by timer id; std::map keeps each Timer at a fixed address, which the re-arming clock
    // callbacks rely on until KillTimer erases it.
    std::map<std::uintptr_t, Timer> timers;
};

struct HostDialogs::ImageList {
    int cx = 0;
    int cy = 0;
    std::vector<std::wstring> icons; // an image list keeps copies: the names of the icons added
};

// Links a temporary paint device context to the row being recorded; item is the row's rectangle in
// list coordinates, starting at x 0.
struct HostDialogs::PaintTarget {
    PaintedRow row;
    ports::Rect item;
};

// The desktop may be null; then every window handle comes from the internal counter.
HostDialogs::HostDialogs(HostDesktop* desktop) : desktop_(desktop) {}

// Frees whatever is still allocated here: pending timer events are cancelled under the machine
// lock, then dialog and image list records are deleted; mutex_ is not taken.
HostDialogs::~HostDialogs() {
    // Dialogs still open here were left by threads that a session's teardown unwound.
    std::unique_lock<std::recursive_mutex> machine(km::MachineLock());
    for (auto& entry : dialogs_) {
        for (auto& timer : entry.second->timers) {
            vclock::Cancel(timer.second.event);
        }
        delete entry.second;
    }
    for (auto& entry : imageLists_) {
        delete entry.second;
    }
}

// ---- Lookup (mutex held) ------------------------------------------------------------------------

HostDialogs::Dialog* HostDialogs::FindDialog(ports::WindowHandle window) {
    // Dialogs are keyed by their window handle value; controls are not in this map.
    auto it = dialogs_.find(static_cast<std::uintptr_t>(window));
    return it == dialogs_.end() ? nullptr : it->second;
}

// Linear search through every control of every dialog; owner, when given, receives the dialog that
// holds the control.
HostDialogs::Control* HostDialogs::FindControl(ports::WindowHandle window, Dialog** owner) {
    for (auto& entry : dialogs_) {
        for (Control& control : entry.second->controls) {
            if (control.window == window) {
                if (owner != nullptr) {
                    *owner = entry.second;
                }
                return &control;
            }
        }
    }
    return nullptr;
}

// Uses the desktop's window when it makes one; otherwise, or when it returns kNoWindow, takes the
// next counter value. The counter advances by two and is shared with device contexts, image lists
// and icons, so these handles never repeat one another.
ports::WindowHandle HostDialogs::NewHandle(const std::string& className, const std::string& title,
                                           ports::WindowHandle parent) {
    if (desktop_ != nullptr) {
        ports::WindowHandle window = desktop_->CreateWindow(className, title, parent);
        if (window != ports::kNoWindow) {
            return window;
        }
    }
    ports::WindowHandle window{nextHandle_};
    nextHandle_ += 2;
    return window;
}

// Entries are stamped with the virtual clock. Copies for the observer are kept only while one is
// set, and are handed to it later by FlushObserved, outside the mutex.
void HostDialogs::AddLog(DialogLogEntry::Kind kind, std::string text) {
    log_.push_back(DialogLogEntry{kind, vclock::Now(), std::move(text)});
    if (observer_) {
        unobserved_.push_back(log_.back());
    }
}

// Reports the entries made since the last call; called without the mutex.
void HostDialogs::FlushObserved() {
    // Swapping under the mutex empties the backlog at once, so entries added while the observer
    // runs wait for the next flush; the observer is copied so it may be replaced meanwhile.
    std::vector<DialogLogEntry> entries;
    std::function<void(const DialogLogEntry&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(unobserved_);
        observer = observer_;
    }
    if (observer) {
        for (const DialogLogEntry& entry : entries) {
            observer(entry);
        }
    }
}

// Something a dialog blocked in the session's scheduler may wait for has happened. Called without
// the mutex: the machine lock comes first.
void HostDialogs::Wake() {
    // Reads the scheduler under mutex_ and releases it before taking the machine lock, keeping the
    // order machine lock then mutex that BlockForWork's predicate also uses.
    Scheduler* scheduler = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scheduler = scheduler_;
    }
    if (scheduler != nullptr) {
        std::unique_lock<std::recursive_mutex> machine(km::MachineLock());
        scheduler->Changed();
    }
}

// On a package thread of an attached session: waits until the dialog has a message, a step or
// has ended. False when this thread cannot wait so (then the user closes the dialog).
bool HostDialogs::BlockForWork(ports::WindowHandle window) {
    // Only a package thread of an attached scheduler may block; any other caller gets false and
    // the loop treats the moment as having no step.
    Scheduler* scheduler = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scheduler = scheduler_;
    }
    // Without a scheduler, or off a package thread, the dialog must not block, so the loop goes on
    // to its close attempt.
    if (scheduler == nullptr || !scheduler->IsPackageThread(scheduler->CurrentThread())) {
        return false;
    }
    std::unique_lock<std::recursive_mutex> machine(km::MachineLock());
    // The predicate runs with the machine lock held and takes mutex_ itself; it is satisfied when
    // the dialog is gone or ended, has a queued message, or a scripted step waits. There is no
    // deadline.
    return scheduler->Block(
        machine,
        [this, window] {
            std::lock_guard<std::mutex> lock(mutex_);
            Dialog* d = FindDialog(window);
            return d == nullptr || d->ended || !d->queue.empty() || !script_.empty();
        },
        [] { return kNever; });
}

// The caller holds mutex_. A message for an unknown dialog is dropped; nothing wakes a blocked
// loop, so callers off the loop's thread call Wake.
void HostDialogs::Post(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                       ports::LParam lParam) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        return;
    }
    ports::Msg msg;
    msg.Window = dialog;
    msg.Message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    d->queue.push_back(msg);
}

// ---- Modal dialogs ------------------------------------------------------------------------------

ports::IntPtr HostDialogs::DialogBoxParamW(ports::ModuleHandle instance, int templateId,
                                           ports::WindowHandle parent, ports::DialogProc proc,
                                           ports::LParam initParam) {
    // Returns -1 when the module registered no resources, the procedure is null or the template
    // lookup finds nothing for the chosen language; otherwise the value given to EndDialog, or 0
    // on a forced end.
    std::unique_lock<std::mutex> lock(mutex_);
    auto resource = resources_.find(static_cast<std::uintptr_t>(instance));
    if (resource == resources_.end() || proc == nullptr) {
        return -1;
    }
    // Copies, so the resource entry may be replaced while the mutex is released below.
    const std::vector<std::uint16_t> languages = resource->second.first;
    const TemplateLookup lookup = resource->second.second;
    const std::function<std::uint16_t()> source = uiLanguageSource_;
    std::uint16_t ui = uiLanguage_;
    // The language source is called without the mutex, so it may call back into this object; a set
    // source overrides uiLanguage_.
    if (source) {
        lock.unlock();
        ui = source();
        lock.lock();
    }
    const std::uint16_t language =
        ChooseResourceLanguage(languages.data(), static_cast<int>(languages.size()), ui);
    const ports::DialogTemplate* description = lookup(templateId, language);
    if (description == nullptr) {
        return -1;
    }
    // The dialog starts at 0,0 with its size converted from template units; each control window is
    // created as a child of the dialog's window.
    auto* dialog = new Dialog;
    dialog->templateId = templateId;
    dialog->language = language;
    dialog->title = description->Caption != nullptr ? description->Caption : L"";
    dialog->owner = parent;
    dialog->proc = proc;
    dialog->rect = ports::Rect{0, 0, ToPixelsX(description->Cx), ToPixelsY(description->Cy)};
    dialog->window = NewHandle(ports::kDialogClassName, Latin1(dialog->title), ports::kNoWindow);
    for (int i = 0; i < description->ItemCount; ++i) {
        const ports::DialogItemTemplate& item = description->Items[i];
        Control control;
        control.controlClass = item.Class;
        control.id = item.Id;
        control.text = item.Text != nullptr ? item.Text : L"";
        control.style = item.Style;
        control.enabled = (item.Style & ports::kWsDisabled) == 0;
        // The far edge is converted from the summed units, not as position plus converted size: X
        // 1 with Cx 1 gives right edge ToPixelsX(2) = 3, where 1 + 1 would give 2.
        control.rect = ports::Rect{ToPixelsX(item.X), ToPixelsY(item.Y), ToPixelsX(item.X + item.Cx),
                                   ToPixelsY(item.Y + item.Cy)};
        control.window = NewHandle(ClassNameOf(item.Class), Latin1(control.text), dialog->window);
        dialog->controls.push_back(std::move(control));
    }
    // Registered before WM_INITDIALOG so the procedure can already use the handle with GetDlgItem,
    // SendDlgItemMessageW and the like.
    const ports::WindowHandle window = dialog->window;
    dialogs_[static_cast<std::uintptr_t>(window)] = dialog;
    stack_.push_back(window);
    AddLog(DialogLogEntry::Kind::Open, "open " + std::to_string(templateId) + " \"" +
                                           NarrowForLog(dialog->title) + "\" language " +
                                           std::to_string(language));
    // Released before every call into the procedure: std::mutex is not recursive, and the
    // procedure calls back into functions that take it.
    lock.unlock();

    proc(window, ports::kWmInitDialog, 0, initParam);
    lock.lock();
    // WM_ACTIVATEAPP is sent only when the application was not active, such as for the first
    // dialog or after the last one closed; a nested dialog gets none.
    const bool activates = !appActive_;
    appActive_ = true;
    lock.unlock();
    if (activates) {
        proc(window, ports::kWmActivateApp, 1, 0);
    }

    // closeTried persists for the dialog's lifetime: after one Cancel attempt, the next moment
    // with no message, step or blocking ends the dialog by force.
    bool closeTried = false;
    while (true) {
        lock.lock();
        // The end is checked before any queued message, so messages left after EndDialog are never
        // delivered.
        if (dialog->ended) {
            break;
        }
        if (!dialog->queue.empty()) {
            ports::Msg msg = dialog->queue.front();
            dialog->queue.pop_front();
            // A WM_TIMER whose timer was killed after its tick queued the message is dropped here.
            if (msg.Message == ports::kWmTimer) {
                auto timer = dialog->timers.find(msg.wParam);
                if (timer == dialog->timers.end()) {
                    lock.unlock();
                    continue; // killed after it was queued
                }
                // Cleared before delivery, so the next expiry may queue a fresh WM_TIMER while
                // this one is being handled.
                timer->second.queued = false;
            }
            lock.unlock();
            proc(window, msg.Message, msg.wParam, msg.lParam);
            continue;
        }
        // With the queue empty, observers get the log so far, then a scripted step or the idle
        // handler's answer is sought; a successful block means work may have arrived, so the loop
        // starts over.
        lock.unlock();
        FlushObserved();
        std::optional<DialogStep> step = NextStep(window);
        if (!step && BlockForWork(window)) {
            continue;
        }
        if (!step) {
            lock.lock();
            // Second empty moment after the Cancel attempt: the procedure ignored IDCANCEL, so the
            // dialog is ended with result 0 and a Forced log entry.
            if (closeTried) {
                // The user gave up on a dialog that would not close.
                dialog->ended = true;
                dialog->result = 0;
                AddLog(DialogLogEntry::Kind::Forced,
                       "dialog " + std::to_string(templateId) + " did not close; ended");
                break;
            }
            // First empty moment: the simulated user presses Cancel, as the close box would.
            closeTried = true;
            Post(window, ports::kWmCommand, ports::MakeCommandWParam(ports::kIdCancel, ports::kBnClicked), 0);
            lock.unlock();
            continue;
        }
        // ApplyStep takes the mutex itself; the loop's lock is free here.
        ApplyStep(window, *step);
    }
    // Mutex held. The end of the dialog: timers go, owner-drawn rows are deleted (their per-row data
    // freed by the dialog), then the windows.
    for (auto& timer : dialog->timers) {
        // Timer events are cancelled so no callback posts to the record deleted below.
        vclock::Cancel(timer.second.event);
    }
    dialog->timers.clear();
    // DeleteRows may release the mutex to send WM_DELETEITEM; the dialog is still registered then,
    // so the procedure can still reach it.
    for (Control& control : dialog->controls) {
        if (!control.rows.empty()) {
            DeleteRows(*dialog, control, 0, static_cast<int>(control.rows.size()) - 1, lock);
        }
    }
    // Read before the record is deleted at the end of this function.
    const ports::IntPtr result = dialog->result;
    AddLog(DialogLogEntry::Kind::Close,
           "close " + std::to_string(templateId) + " result " + std::to_string(result));
    dialogs_.erase(static_cast<std::uintptr_t>(window));
    stack_.erase(std::remove(stack_.begin(), stack_.end(), window), stack_.end());
    // stack_ and dialogs_ always change together, so TopDialog finds every handle on the stack.
    if (stack_.empty()) {
        // With its last dialog gone the application has no window the user can be in: another
        // application is active, and the next dialog activates this one again.
        appActive_ = false;
    }
    if (desktop_ != nullptr) {
        desktop_->DestroyWindow(window);
    }
    // The observer flush runs after the mutex is released, so it also reports the Close entry.
    delete dialog;
    lock.unlock();
    FlushObserved();
    return result;
}

// Returns 0 only for an unknown window. Ending an already ended dialog returns 1 but keeps the
// first result. The loop sees the flag on its next turn.
ports::Bool HostDialogs::EndDialog(ports::WindowHandle dialog, ports::IntPtr result) {
    std::lock_guard<std::mutex> lock(mutex_);
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        return 0;
    }
    if (!d->ended) {
        d->ended = true;
        d->result = result;
    }
    return 1;
}

// Scripted steps come first, oldest first; the idle handler is asked only when none wait, and is
// called without the mutex because it may push steps or call into dialogs.
std::optional<DialogStep> HostDialogs::NextStep(ports::WindowHandle dialog) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!script_.empty()) {
        DialogStep step = std::move(script_.front());
        script_.pop_front();
        return step;
    }
    IdleHandler idle = idle_;
    lock.unlock();
    if (idle) {
        return idle(dialog);
    }
    return std::nullopt;
}

// Carries out one simulated user action against the dialog; each outcome, including refusals, is
// logged as a Step entry. Most actions only post messages, which the loop delivers afterwards.
void HostDialogs::ApplyStep(ports::WindowHandle window, const DialogStep& step) {
    std::unique_lock<std::mutex> lock(mutex_);
    Dialog* dialog = FindDialog(window);
    if (dialog == nullptr) {
        return;
    }
    // Control 0 in a list step is the dialog's first list.
    const bool anyList =
        step.control == 0 && (step.kind == DialogStep::Kind::SelectRow ||
                              step.kind == DialogStep::Kind::KeyDown || step.kind == DialogStep::Kind::KeyUp);
    // For control 0 in a list step the first list box wins; otherwise the loop keeps the last
    // control with a matching id.
    Control* control = nullptr;
    for (Control& c : dialog->controls) {
        if (anyList ? (control == nullptr && c.controlClass == ports::ControlClass::ListBox)
                    : c.id == step.control) {
            control = &c;
        }
    }
    switch (step.kind) {
    // Only an enabled button is clicked; a missing or disabled one leaves a log entry and posts
    // nothing.
    case DialogStep::Kind::Click:
        if (control == nullptr || control->controlClass != ports::ControlClass::Button) {
            AddLog(DialogLogEntry::Kind::Step, "click " + std::to_string(step.control) + ": no such button");
        } else if (!control->enabled) {
            AddLog(DialogLogEntry::Kind::Step, "click " + std::to_string(step.control) + ": disabled");
        } else {
            AddLog(DialogLogEntry::Kind::Step, "click \"" + NarrowForLog(control->text) + "\"");
            Post(window, ports::kWmCommand, ports::MakeCommandWParam(control->id, ports::kBnClicked),
                 static_cast<ports::LParam>(control->window));
        }
        break;
    // The list must exist and be enabled; KeyDown and KeyUp move from the current selection,
    // SelectRow jumps to the given row.
    case DialogStep::Kind::SelectRow:
    case DialogStep::Kind::KeyDown:
    case DialogStep::Kind::KeyUp: {
        if (control == nullptr || control->controlClass != ports::ControlClass::ListBox ||
            !control->enabled) {
            AddLog(DialogLogEntry::Kind::Step, "list " + std::to_string(step.control) + ": no such list");
            break;
        }
        const int count = static_cast<int>(control->rows.size());
        int row = control->selection;
        if (step.kind == DialogStep::Kind::SelectRow) {
            row = step.row;
        } else if (step.kind == DialogStep::Kind::KeyDown) {
            // From no selection either key selects row 0; otherwise the move stops at the ends:
            // with three rows and row 2 selected, KeyDown stays on 2. On an empty list row 0 is
            // then refused below.
            row = row < 0 ? 0 : std::min(row + 1, count - 1);
        } else {
            row = row < 0 ? 0 : std::max(row - 1, 0);
        }
        // Only SelectRow can reach a negative row, for example when it asks for row -1.
        if (row < 0 || row >= count) {
            AddLog(DialogLogEntry::Kind::Step,
                   "list " + std::to_string(step.control) + ": no row " + std::to_string(row));
            break;
        }
        AddLog(DialogLogEntry::Kind::Step, "select row " + std::to_string(row) + " \"" +
                                               NarrowForLog(SplitLines(control->rows[row].text)[0]) + "\"");
        // A click on the selected row, or a key that cannot move, changes nothing.
        if (row != control->selection) {
            // LBN_SELCHANGE follows a click only when the list has LBS_NOTIFY, but follows every
            // key move regardless of style.
            control->selection = row;
            if ((control->style & ports::kLbsNotify) != 0 || step.kind != DialogStep::Kind::SelectRow) {
                Post(window, ports::kWmCommand, ports::MakeCommandWParam(control->id, ports::kLbnSelChange),
                     static_cast<ports::LParam>(control->window));
            }
        }
        break;
    }
    // WM_ACTIVATEAPP is posted only on a real change of appActive_, so repeated Activate steps
    // send one message.
    case DialogStep::Kind::Activate:
        AddLog(DialogLogEntry::Kind::Step, "activate");
        if (!appActive_) {
            appActive_ = true;
            Post(window, ports::kWmActivateApp, 1, 0);
        }
        break;
    case DialogStep::Kind::Deactivate:
        AddLog(DialogLogEntry::Kind::Step, "deactivate");
        if (appActive_) {
            appActive_ = false;
            Post(window, ports::kWmActivateApp, 0, 0);
        }
        break;
    // With a scheduler attached, time belongs to the session's clock and the step is refused.
    // Otherwise the clock is advanced without the mutex, because timers that fall due take it in
    // their callbacks: Wait(250) fires every tick within 250 ms.
    case DialogStep::Kind::Wait:
        if (scheduler_ != nullptr) {
            AddLog(DialogLogEntry::Kind::Step, "wait refused: the session's clock runs time");
            break;
        }
        AddLog(DialogLogEntry::Kind::Step, "wait " + std::to_string(step.milliseconds) + " ms");
        lock.unlock();
        vclock::Advance(static_cast<vclock::Time>(step.milliseconds) * vclock::kMillisecond);
        break;
    // Posts the same IDCANCEL command as the loop's own close attempt, with lParam 0 as no control
    // sends it.
    case DialogStep::Kind::Close:
        AddLog(DialogLogEntry::Kind::Step, "close box");
        Post(window, ports::kWmCommand, ports::MakeCommandWParam(ports::kIdCancel, ports::kBnClicked), 0);
        break;
    // Paints first so owner-drawn rows are recorded, then logs a description of the snapshot; the
    // inspect callback runs without the mutex and may call any function here.
    case DialogStep::Kind::Look: {
        lock.unlock();
        Paint(window);
        lock.lock();
        dialog = FindDialog(window);
        if (dialog == nullptr) {
            break;
        }
        const DialogView view = ViewLocked(*dialog);
        AddLog(DialogLogEntry::Kind::View, DescribeView(view));
        lock.unlock();
        if (step.inspect) {
            step.inspect(window);
        }
        break;
    }
    }
}

// ---- Controls -----------------------------------------------------------------------------------

ports::WindowHandle HostDialogs::GetDlgItem(ports::WindowHandle dialog, int id) {
    // First control with the id; kNoWindow for an unknown dialog or id.
    std::lock_guard<std::mutex> lock(mutex_);
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        return ports::kNoWindow;
    }
    for (const Control& control : d->controls) {
        if (control.id == id) {
            return control.window;
        }
    }
    return ports::kNoWindow;
}

// Only list boxes answer messages; any other control, an unknown id or an unknown dialog gives 0.
// ListMessage may release and retake the lock.
ports::LResult HostDialogs::SendDlgItemMessageW(ports::WindowHandle dialog, int id, std::uint32_t message,
                                                ports::WParam wParam, ports::LParam lParam) {
    std::unique_lock<std::mutex> lock(mutex_);
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        return 0;
    }
    for (Control& control : d->controls) {
        if (control.id == id) {
            if (control.controlClass == ports::ControlClass::ListBox) {
                return ListMessage(*d, control, message, wParam, lParam, lock);
            }
            return 0;
        }
    }
    return 0;
}

// wParam is read as a signed row index, so -1 is out of range. The lock is released only for
// owner-drawn callbacks, and the caller's pointers may be stale afterwards.
ports::LResult HostDialogs::ListMessage(Dialog& dialog, Control& list, std::uint32_t message,
                                        ports::WParam wParam, ports::LParam lParam,
                                        std::unique_lock<std::mutex>& lock) {
    const int count = static_cast<int>(list.rows.size());
    const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    const bool inRange = static_cast<std::intptr_t>(wParam) >= 0 && index < count;
    switch (message) {
    // Appends at the end and returns the new row's index, which is the old count: adding to three
    // rows returns 3.
    case ports::kLbAddString: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        list.rows.push_back(Control::Row{text != nullptr ? text : L"", 0, kDefaultRowHeight});
        const int added = count;
        if (list.OwnerDrawn()) {
            const ports::WindowHandle window = dialog.window;
            const ports::DialogProc proc = dialog.proc;
            const int listId = list.id;
            ports::MeasureItemStruct measure;
            measure.CtlType = ports::kOdtListBox;
            measure.CtlID = static_cast<std::uint32_t>(list.id);
            measure.ItemID = static_cast<std::uint32_t>(added);
            measure.ItemWidth = static_cast<std::uint32_t>(list.rect.Right - list.rect.Left);
            measure.ItemHeight = kDefaultRowHeight;
            // For an owner-drawn list the row's data is still 0, so ItemData carries the string
            // pointer as LB_ADDSTRING's lParam would.
            measure.ItemData = reinterpret_cast<std::uintptr_t>(text); // as LB_ADDSTRING's lParam
            // The procedure may send more list messages while measuring; afterwards the list is
            // found again by dialog handle and control id, and the height is stored only if the
            // row still exists.
            lock.unlock();
            proc(window, ports::kWmMeasureItem, static_cast<ports::WParam>(listId),
                 reinterpret_cast<ports::LParam>(&measure));
            lock.lock();
            // The dialog may have changed its rows meanwhile; look the row up again.
            Dialog* again = FindDialog(window);
            if (again != nullptr) {
                for (Control& c : again->controls) {
                    if (c.id == listId && added < static_cast<int>(c.rows.size())) {
                        c.rows[added].height = static_cast<int>(measure.ItemHeight);
                    }
                }
            }
        }
        return added;
    }
    // Returns the number of rows left: deleting one of three rows returns 2.
    case ports::kLbDeleteString:
        if (!inRange) {
            return ports::kLbErr;
        }
        DeleteRows(dialog, list, index, index, lock);
        return static_cast<ports::LResult>(count - 1);
    // Deletes every row, with WM_DELETEITEM calls for owner-drawn rows; returns 0 even for an
    // empty list.
    case ports::kLbResetContent:
        if (count > 0) {
            DeleteRows(dialog, list, 0, count - 1, lock);
        }
        return 0;
    // An out-of-range index, such as -1, clears the selection and also reports LB_ERR.
    case ports::kLbSetCurSel:
        if (!inRange) {
            list.selection = -1;
            return ports::kLbErr;
        }
        list.selection = index;
        return index;
    case ports::kLbGetCurSel:
        return list.selection < 0 ? ports::kLbErr : list.selection;
    case ports::kLbGetCount:
        return count;
    // Lengths are in wchar_t units without the terminator; a caller sizes LB_GETTEXT's buffer as
    // this plus one.
    case ports::kLbGetTextLen:
        return inRange ? static_cast<ports::LResult>(list.rows[index].text.size()) : ports::kLbErr;
    case ports::kLbGetText: {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        if (!inRange || buffer == nullptr) {
            return ports::kLbErr;
        }
        const std::wstring& text = list.rows[index].text;
        // Copies the text with its terminator into the caller's buffer, which must hold
        // LB_GETTEXTLEN + 1 characters.
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        return static_cast<ports::LResult>(text.size());
    }
    // Only LB_SETITEMDATA changes a row's data, which later comes back in draw and delete calls.
    case ports::kLbSetItemData:
        if (!inRange) {
            return ports::kLbErr;
        }
        list.rows[index].data = static_cast<std::uintptr_t>(lParam);
        return 0;
    case ports::kLbGetItemData:
        return inRange ? static_cast<ports::LResult>(list.rows[index].data) : ports::kLbErr;
    default:
        return 0;
    }
}

// Removes rows first..last, then tells the dialog about each owner-drawn row so it frees the row's
// data. Called and returns with the mutex held; `dialog` and `list` must not be used afterwards by
// the caller unless it looks them up again.
void HostDialogs::DeleteRows(Dialog& dialog, Control& list, int first, int last,
                             std::unique_lock<std::mutex>& lock) {
    // Each row's data is captured before the erase, because WM_DELETEITEM must hand it back after
    // the rows are gone. ItemID holds each row's index before the removal.
    std::vector<ports::DeleteItemStruct> deleted;
    for (int i = first; i <= last; ++i) {
        ports::DeleteItemStruct item;
        item.CtlType = ports::kOdtListBox;
        item.CtlID = static_cast<std::uint32_t>(list.id);
        item.ItemID = static_cast<std::uint32_t>(i);
        item.HwndItem = list.window;
        item.ItemData = list.rows[static_cast<std::size_t>(i)].data;
        deleted.push_back(item);
    }
    list.rows.erase(list.rows.begin() + first, list.rows.begin() + last + 1);
    list.painted.clear();
    // The selection follows its row: with rows 1..2 deleted, selection 5 becomes 3 and selection 1
    // becomes -1.
    if (list.selection >= first && list.selection <= last) {
        list.selection = -1;
    } else if (list.selection > last) {
        list.selection -= last - first + 1;
    }
    // Plain lists own nothing per row, so they get no WM_DELETEITEM.
    if (!list.OwnerDrawn()) {
        return;
    }
    const ports::WindowHandle window = dialog.window;
    const ports::DialogProc proc = dialog.proc;
    lock.unlock();
    // Sent without the mutex, in row order, so the procedure can free each row's data and may call
    // back in.
    for (ports::DeleteItemStruct& item : deleted) {
        proc(window, ports::kWmDeleteItem, item.CtlID, reinterpret_cast<ports::LParam>(&item));
    }
    lock.lock();
}

// Returns 1 when the window was disabled before the call, matching the Win32 result. Controls are
// searched before dialogs; an unknown window gives 0.
ports::Bool HostDialogs::EnableWindow(ports::WindowHandle window, ports::Bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Control* control = FindControl(window, nullptr)) {
        const bool wasDisabled = !control->enabled;
        control->enabled = enable != 0;
        return wasDisabled ? 1 : 0;
    }
    if (Dialog* dialog = FindDialog(window)) {
        const bool wasDisabled = !dialog->enabled;
        dialog->enabled = enable != 0;
        return wasDisabled ? 1 : 0;
    }
    return 0;
}

// Unknown windows report 0, the same as a disabled one.
ports::Bool HostDialogs::IsWindowEnabled(ports::WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Control* control = FindControl(window, nullptr)) {
        return control->enabled ? 1 : 0;
    }
    if (Dialog* dialog = FindDialog(window)) {
        return dialog->enabled ? 1 : 0;
    }
    return 0;
}

// Null text stores an empty string; 0 is returned only for an unknown window.
ports::Bool HostDialogs::SetWindowTextW(ports::WindowHandle window, const wchar_t* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring value = text != nullptr ? text : L"";
    if (Control* control = FindControl(window, nullptr)) {
        control->text = value;
    } else if (Dialog* dialog = FindDialog(window)) {
        dialog->title = value;
    } else {
        return 0;
    }
    // The desktop's copy gets the Latin-1 form, while the call itself still holds the mutex.
    if (desktop_ != nullptr) {
        desktop_->SetWindowText(window, Latin1(value));
    }
    return 1;
}

ports::Bool HostDialogs::GetWindowRect(ports::WindowHandle window, ports::Rect* rect) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rect == nullptr) {
        return 0;
    }
    if (Dialog* dialog = FindDialog(window)) {
        *rect = dialog->rect;
        return 1;
    }
    Dialog* owner = nullptr;
    // Control rectangles are relative to the dialog, so the dialog's origin is added: a dialog at
    // 100,50 and a control at 10,20 to 40,30 give 110,70 to 140,80.
    if (Control* control = FindControl(window, &owner)) {
        *rect = ports::Rect{owner->rect.Left + control->rect.Left, owner->rect.Top + control->rect.Top,
                            owner->rect.Left + control->rect.Right, owner->rect.Top + control->rect.Bottom};
        return 1;
    }
    return 0;
}

// Only dialog windows move, and the z-order argument is ignored.
ports::Bool HostDialogs::SetWindowPos(ports::WindowHandle window, ports::WindowHandle /*insertAfter*/, int x,
                                      int y, int cx, int cy, std::uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    Dialog* dialog = FindDialog(window);
    if (dialog == nullptr) {
        return 0;
    }
    // With SWP_NOSIZE the current width and height are kept and only the position changes.
    const int width = (flags & ports::kSwpNoSize) != 0 ? dialog->rect.Right - dialog->rect.Left : cx;
    const int height = (flags & ports::kSwpNoSize) != 0 ? dialog->rect.Bottom - dialog->rect.Top : cy;
    dialog->rect = ports::Rect{x, y, x + width, y + height};
    return 1;
}

// ---- Timers -------------------------------------------------------------------------------------

std::uintptr_t HostDialogs::SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) {
    // Refused with 0 for an unknown dialog or id 0. Setting an existing id cancels its pending
    // event and starts afresh with the new interval.
    std::lock_guard<std::mutex> lock(mutex_);
    Dialog* dialog = FindDialog(window);
    if (dialog == nullptr || id == 0) {
        return 0;
    }
    Dialog::Timer& timer = dialog->timers[id];
    if (timer.event != 0) {
        vclock::Cancel(timer.event);
    }
    // An elapse of 0 would re-arm at the same instant without end, so it becomes 1 ms.
    timer.elapse = elapse == 0 ? 1 : elapse;
    // Each expiry queues one WM_TIMER (never two pending) and arms the next.
    struct Arm {
        // Schedules one expiry on the virtual clock; each expiry schedules the next, so a timer
        // runs until KillTimer or the dialog's end.
        static void Next(HostDialogs* self, ports::WindowHandle window, std::uintptr_t id,
                         std::uint32_t elapse, Dialog::Timer* timer) {
            timer->event = vclock::After(
                static_cast<vclock::Time>(elapse) * vclock::kMillisecond,
                [self, window, id]() {
                    {
                        std::lock_guard<std::mutex> inner(self->mutex_);
                        Dialog* d = self->FindDialog(window);
                        if (d == nullptr) {
                            return;
                        }
                        auto it = d->timers.find(id);
                        if (it == d->timers.end()) {
                            return;
                        }
                        // At most one WM_TIMER per timer waits in the queue; ticks that fall due
                        // meanwhile are merged into it.
                        if (!it->second.queued) {
                            it->second.queued = true;
                            self->Post(window, ports::kWmTimer, id, 0);
                        }
                        // Re-armed with the timer's stored interval, through the map entry whose
                        // address stays fixed until KillTimer erases it.
                        Next(self, window, id, it->second.elapse, &it->second);
                    }
                    // Called after the mutex is released, so a dialog blocked in the scheduler
                    // sees the new message.
                    self->Wake();
                },
                "dialog timer");
        }
    };
    // The first event is scheduled while the mutex is held; vclock::After only schedules it.
    Arm::Next(this, window, id, timer.elapse, &timer);
    return id;
}

// Cancels the pending event and forgets the timer; a WM_TIMER already queued is dropped later by
// the loop. Returns 0 for an unknown dialog or id.
ports::Bool HostDialogs::KillTimer(ports::WindowHandle window, std::uintptr_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Dialog* dialog = FindDialog(window);
    if (dialog == nullptr) {
        return 0;
    }
    auto it = dialog->timers.find(id);
    if (it == dialog->timers.end()) {
        return 0;
    }
    vclock::Cancel(it->second.event);
    dialog->timers.erase(it);
    return 1;
}

// ---- The pointer, the screen, colours and drawing -----------------------------------------------

ports::Bool HostDialogs::GetCursorPos(ports::Point* point) {
    // The position last set by SetCursorPos; 0 only for a null pointer.
    std::lock_guard<std::mutex> lock(mutex_);
    if (point == nullptr) {
        return 0;
    }
    *point = cursor_;
    return 1;
}

// Screen size and button swap come from the setters; icons are 32 by 32; any other index gives 0.
int HostDialogs::GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (index) {
    case ports::kSmCxScreen:
        return screenCx_;
    case ports::kSmCyScreen:
        return screenCy_;
    case ports::kSmCxIcon:
    case ports::kSmCyIcon:
        return 32;
    case ports::kSmSwapButton:
        return swapButtons_ ? 1 : 0;
    default:
        return 0;
    }
}

// Given out only for known dialog or control windows. Such a context serves only to measure text
// with DT_CALCRECT; drawing on it records nothing.
ports::DcHandle HostDialogs::GetDC(ports::WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (FindDialog(window) == nullptr && FindControl(window, nullptr) == nullptr) {
        return ports::kNoDc;
    }
    const std::uintptr_t handle = nextHandle_;
    nextHandle_ += 2;
    measureDcs_[handle] = window;
    return ports::DcHandle{handle};
}

// Returns 1 only when the context came from GetDC and was not released yet; the window argument is
// not checked.
int HostDialogs::ReleaseDC(ports::WindowHandle /*window*/, ports::DcHandle dc) {
    std::lock_guard<std::mutex> lock(mutex_);
    return measureDcs_.erase(static_cast<std::uintptr_t>(dc)) == 1 ? 1 : 0;
}

// Any other colour index gives 0.
std::uint32_t HostDialogs::GetSysColor(int index) {
    switch (index) {
    case ports::kColorWindow:
        return kWindowColor;
    case ports::kColorWindowText:
        return kWindowTextColor;
    case ports::kColorHighlight:
        return kHighlightColor;
    case ports::kColorHighlightText:
        return kHighlightTextColor;
    default:
        return 0;
    }
}

// Only paint contexts from Paint count. A fill that spans the whole row width decides whether the
// row is highlighted; narrower fills, such as behind an icon, are ignored.
ports::Bool HostDialogs::FillSolidRect(ports::DcHandle dc, const ports::Rect* rect, ports::ColorRef color) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paintTargets_.find(static_cast<std::uintptr_t>(dc));
    if (it == paintTargets_.end() || rect == nullptr) {
        return 0;
    }
    if (rect->Left <= it->second->item.Left && rect->Right >= it->second->item.Right) {
        it->second->row.highlighted = color == kHighlightColor; // the later fill wins
    }
    return 1;
}

// Records nothing and always reports the window text colour as the previous one.
ports::ColorRef HostDialogs::SetTextColor(ports::DcHandle /*dc*/, ports::ColorRef /*color*/) {
    return kWindowTextColor;
}

// Records nothing and always reports OPAQUE as the previous mode.
int HostDialogs::SetBkMode(ports::DcHandle /*dc*/, int /*mode*/) {
    return 2; // OPAQUE
}

// Text is measured in a fixed grid: kCharWidth per character of the widest line and kLineHeight
// per line. "Mouse\nPort" is 2 lines, 26 pixels high and 30 wide.
int HostDialogs::DrawTextW(ports::DcHandle dc, const wchar_t* text, int length, ports::Rect* rect,
                           std::uint32_t format) {
    if (text == nullptr || rect == nullptr) {
        return 0;
    }
    std::wstring value =
        length < 0 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(length));
    const std::vector<std::wstring> lines = SplitLines(value);
    const int height = static_cast<int>(lines.size()) * kLineHeight;
    // Measuring works on measure and paint contexts alike and records nothing; its height is
    // returned as for a real draw.
    if ((format & ports::kDtCalcRect) != 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (measureDcs_.count(static_cast<std::uintptr_t>(dc)) == 0 &&
                paintTargets_.count(static_cast<std::uintptr_t>(dc)) == 0) {
                return 0; // no such device context
            }
        }
        std::size_t widest = 0;
        for (const std::wstring& line : lines) {
            widest = std::max(widest, line.size());
        }
        // Only Right and Bottom change; Left and Top stay as the caller gave them.
        rect->Right = rect->Left + static_cast<int>(widest) * kCharWidth;
        rect->Bottom = rect->Top + height;
        return height;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paintTargets_.find(static_cast<std::uintptr_t>(dc));
    if (it == paintTargets_.end()) {
        return 0;
    }
    PaintedRow& row = it->second->row;
    // Several draws on one row accumulate lines in order; textX keeps the offset of the last one,
    // relative to the row's left edge.
    row.lines.insert(row.lines.end(), lines.begin(), lines.end());
    row.textX = rect->Left - it->second->item.Left;
    return height;
}

ports::Bool HostDialogs::DrawFocusRect(ports::DcHandle dc, const ports::Rect* /*rect*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paintTargets_.find(static_cast<std::uintptr_t>(dc));
    if (it == paintTargets_.end()) {
        return 0;
    }
    it->second->row.focusRect = !it->second->row.focusRect; // an XOR drawing: twice removes it
    return 1;
}

// Records what the procedure draws for each row of every owner-drawn list of the dialog. The mutex
// is released around every WM_DRAWITEM, so the dialog and list are looked up again on each pass
// and painting stops quietly if either has gone.
void HostDialogs::Paint(ports::WindowHandle window) {
    std::unique_lock<std::mutex> lock(mutex_);
    Dialog* dialog = FindDialog(window);
    if (dialog == nullptr) {
        return;
    }
    const ports::DialogProc proc = dialog->proc;
    std::vector<int> lists;
    for (const Control& control : dialog->controls) {
        if (control.OwnerDrawn()) {
            lists.push_back(control.id);
        }
    }
    for (int listId : lists) {
        // Rows are counted one at a time against the current row count, so rows added or deleted
        // by the procedure during painting are respected.
        for (std::size_t rowIndex = 0;; ++rowIndex) {
            dialog = FindDialog(window);
            if (dialog == nullptr) {
                return;
            }
            Control* list = nullptr;
            for (Control& c : dialog->controls) {
                if (c.id == listId) {
                    list = &c;
                }
            }
            if (list == nullptr) {
                return;
            }
            if (rowIndex == 0) {
                list->painted.clear();
            }
            if (rowIndex >= list->rows.size()) {
                break;
            }
            // A row's top is the sum of the heights above it: with heights 13, 26 and 13, row 2
            // spans 39 to 52.
            int top = 0;
            for (std::size_t i = 0; i < rowIndex; ++i) {
                top += list->rows[i].height;
            }
            PaintTarget target;
            target.item =
                ports::Rect{0, top, list->rect.Right - list->rect.Left, top + list->rows[rowIndex].height};
            target.row.height = list->rows[rowIndex].height;
            // A fresh context per row, from the shared counter; it points at the stack-local
            // target and is valid only during this WM_DRAWITEM.
            const ports::DcHandle dc{nextHandle_};
            nextHandle_ += 2;
            paintTargets_[static_cast<std::uintptr_t>(dc)] = &target;
            ports::DrawItemStruct draw;
            draw.CtlType = ports::kOdtListBox;
            draw.CtlID = static_cast<std::uint32_t>(listId);
            draw.ItemID = static_cast<std::uint32_t>(rowIndex);
            draw.ItemAction = ports::kOdaDrawEntire;
            const bool selected = static_cast<int>(rowIndex) == list->selection;
            // Only the selected row is drawn selected and focused; the others get state 0.
            draw.ItemState = selected ? (ports::kOdsSelected | ports::kOdsFocus) : 0;
            draw.HwndItem = list->window;
            draw.Hdc = dc;
            draw.RcItem = target.item;
            draw.ItemData = list->rows[rowIndex].data;
            lock.unlock();
            proc(window, ports::kWmDrawItem, static_cast<ports::WParam>(listId),
                 reinterpret_cast<ports::LParam>(&draw));
            lock.lock();
            // Removed before the target leaves scope, so a context kept by the procedure finds
            // nothing afterwards.
            paintTargets_.erase(static_cast<std::uintptr_t>(dc));
            dialog = FindDialog(window);
            if (dialog == nullptr) {
                return;
            }
            for (Control& c : dialog->controls) {
                // Appended only when this row's slot is next, so painted stays index-aligned; if a
                // deletion cleared painted during the draw, the row is not recorded.
                if (c.id == listId && c.painted.size() == rowIndex) {
                    c.painted.push_back(target.row);
                }
            }
        }
    }
}

// ---- Image lists and icons ----------------------------------------------------------------------

ports::ImageListHandle HostDialogs::ImageList_Create(int cx, int cy, std::uint32_t /*flags*/, int initial,
                                                     int grow) {
    // Sizes must be positive and counts not negative; the flags are ignored.
    if (cx <= 0 || cy <= 0 || initial < 0 || grow < 0) {
        return ports::kNoImageList;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto* list = new ImageList;
    list->cx = cx;
    list->cy = cy;
    const std::uintptr_t handle = nextHandle_;
    nextHandle_ += 2;
    imageLists_[handle] = list;
    return ports::ImageListHandle{handle};
}

// The list keeps its own copy of the icon's name, so destroying the icon afterwards leaves the
// image. Returns -1 for an unknown list or icon or an index out of range.
int HostDialogs::ImageList_ReplaceIcon(ports::ImageListHandle list, int index, ports::IconHandle icon) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imageLists_.find(static_cast<std::uintptr_t>(list));
    auto named = icons_.find(static_cast<std::uintptr_t>(icon));
    if (it == imageLists_.end() || named == icons_.end()) {
        return -1;
    }
    std::vector<std::wstring>& images = it->second->icons;
    // Index -1 appends and returns the new image's index: the first icon added gets 0.
    if (index == -1) {
        images.push_back(named->second);
        return static_cast<int>(images.size()) - 1;
    }
    if (index < 0 || index >= static_cast<int>(images.size())) {
        return -1;
    }
    images[static_cast<std::size_t>(index)] = named->second;
    return index;
}

// Index -1 empties the list; any other index must name an existing image, and later images move
// down one place.
ports::Bool HostDialogs::ImageList_Remove(ports::ImageListHandle list, int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imageLists_.find(static_cast<std::uintptr_t>(list));
    if (it == imageLists_.end()) {
        return 0;
    }
    std::vector<std::wstring>& images = it->second->icons;
    if (index == -1) {
        images.clear();
        return 1;
    }
    if (index < 0 || index >= static_cast<int>(images.size())) {
        return 0;
    }
    images.erase(images.begin() + index);
    return 1;
}

int HostDialogs::ImageList_GetImageCount(ports::ImageListHandle list) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imageLists_.find(static_cast<std::uintptr_t>(list));
    return it == imageLists_.end() ? 0 : static_cast<int>(it->second->icons.size());
}

// Only a paint context counts; the image index, the icon's name and x relative to the row's left
// edge are recorded, while y and the style are ignored.
ports::Bool HostDialogs::ImageList_Draw(ports::ImageListHandle list, int index, ports::DcHandle dc, int x,
                                        int /*y*/, std::uint32_t /*style*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imageLists_.find(static_cast<std::uintptr_t>(list));
    auto target = paintTargets_.find(static_cast<std::uintptr_t>(dc));
    if (it == imageLists_.end() || target == paintTargets_.end() || index < 0 ||
        index >= static_cast<int>(it->second->icons.size())) {
        return 0;
    }
    target->second->row.image = index;
    target->second->row.icon = it->second->icons[static_cast<std::size_t>(index)];
    target->second->row.iconX = x - target->second->item.Left;
    return 1;
}

// Frees the record; later calls with the handle fail as for an unknown list.
ports::Bool HostDialogs::ImageList_Destroy(ports::ImageListHandle list) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imageLists_.find(static_cast<std::uintptr_t>(list));
    if (it == imageLists_.end()) {
        return 0;
    }
    delete it->second;
    imageLists_.erase(it);
    return 1;
}

// Removes only the handle; image lists keep their copies of the name.
ports::Bool HostDialogs::DestroyIcon(ports::IconHandle icon) {
    std::lock_guard<std::mutex> lock(mutex_);
    return icons_.erase(static_cast<std::uintptr_t>(icon)) == 1 ? 1 : 0;
}

// Makes an icon handle known to the image list calls, standing for the given name.
ports::IconHandle HostDialogs::CreateIcon(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t handle = nextHandle_;
    nextHandle_ += 2;
    icons_[handle] = name;
    return ports::IconHandle{handle};
}

// Empty for a handle that was never made or is already destroyed.
std::wstring HostDialogs::IconName(ports::IconHandle icon) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = icons_.find(static_cast<std::uintptr_t>(icon));
    return it == icons_.end() ? std::wstring() : it->second;
}

std::size_t HostDialogs::LiveIconCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return icons_.size();
}

std::size_t HostDialogs::LiveImageListCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return imageLists_.size();
}

// ---- The open-file dialog -----------------------------------------------------------------------

ports::Bool HostDialogs::GetOpenFileNameW(ports::OpenFileNameW* ofn) {
    // Answers from the queue filled by AnswerOpenFile, one answer per call; an empty queue or a
    // nullopt answer means the user cancelled. Every call with a usable buffer is recorded in
    // openFileRequests_ first.
    std::unique_lock<std::mutex> lock(mutex_);
    if (ofn == nullptr || ofn->File == nullptr || ofn->MaxFile == 0) {
        return 0;
    }
    OpenFileRequest request;
    if (ofn->Filter != nullptr) {
        // Pairs of zero-terminated strings, ended by an empty one.
        for (const wchar_t* p = ofn->Filter; *p != 0; p += std::wcslen(p) + 1) {
            // The filter's zero-terminated strings are joined with '|': description "Drivers" and
            // pattern "*.inf" become "Drivers|*.inf".
            if (!request.filter.empty()) {
                request.filter.push_back(L'|');
            }
            request.filter += p;
        }
    }
    request.initialDir = ofn->InitialDir != nullptr ? ofn->InitialDir : L"";
    request.flags = ofn->Flags;
    openFileRequests_.push_back(request);
    std::optional<std::wstring> answer;
    if (!openFileAnswers_.empty()) {
        answer = openFileAnswers_.front();
        openFileAnswers_.pop_front();
    }
    if (!answer) {
        AddLog(DialogLogEntry::Kind::OpenFile,
               "open file \"" + NarrowForLog(request.filter) + "\": cancelled");
        return 0;
    }
    // The existence check runs without the mutex; without a check every name counts as present.
    std::function<bool(const std::wstring&)> exists = pathExists_;
    lock.unlock();
    const bool present = !exists || exists(*answer);
    lock.lock();
    if ((ofn->Flags & ports::kOfnFileMustExist) != 0 && !present) {
        // The dialog refuses a name that is not there; the user then gives up.
        AddLog(DialogLogEntry::Kind::OpenFile,
               "open file \"" + NarrowForLog(*answer) + "\": no such file, cancelled");
        return 0;
    }
    // The name and its terminator must fit in MaxFile characters: a 260-character name needs
    // MaxFile of at least 261.
    if (answer->size() + 1 > ofn->MaxFile) {
        AddLog(DialogLogEntry::Kind::OpenFile,
               "open file \"" + NarrowForLog(*answer) + "\": buffer too small");
        return 0;
    }
    std::memcpy(ofn->File, answer->c_str(), (answer->size() + 1) * sizeof(wchar_t));
    // For "C:\drv\mouse.inf" FileOffset is 7 and FileExtension 13, the index after the dot. A dot
    // only in a folder name, as in "C:\a.b\file", gives FileExtension 0.
    const std::size_t slash = answer->rfind(L'\\');
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = answer->rfind(L'.');
    ofn->FileOffset = static_cast<std::uint16_t>(std::min<std::size_t>(nameStart, 0xFFFF));
    ofn->FileExtension = dot != std::wstring::npos && dot >= nameStart
                             ? static_cast<std::uint16_t>(std::min<std::size_t>(dot + 1, 0xFFFF))
                             : 0;
    AddLog(DialogLogEntry::Kind::OpenFile, "open file \"" + NarrowForLog(*answer) + "\"");
    return 1;
}

// ---- Resources, the user, looking inside --------------------------------------------------------

void HostDialogs::RegisterDialogResources(ports::ModuleHandle instance, std::vector<std::uint16_t> languages,
                                          TemplateLookup lookup) {
    // One entry per module instance; registering again replaces the languages and the lookup.
    std::lock_guard<std::mutex> lock(mutex_);
    resources_[static_cast<std::uintptr_t>(instance)] = {std::move(languages), std::move(lookup)};
}

// A fixed UI language; it also drops any language source, which would otherwise take precedence.
void HostDialogs::SetUiLanguage(std::uint16_t language) {
    std::lock_guard<std::mutex> lock(mutex_);
    uiLanguage_ = language;
    uiLanguageSource_ = nullptr;
}

// Queried at each DialogBoxParamW, without the mutex held.
void HostDialogs::SetUiLanguageSource(std::function<std::uint16_t()> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    uiLanguageSource_ = std::move(source);
}

// Appended to the script, then Wake lets a dialog blocked in the scheduler take the step.
void HostDialogs::Push(DialogStep step) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back(std::move(step));
    }
    Wake();
}

// With a scheduler, Wait steps are refused and a loop on a package thread blocks for work instead
// of closing the dialog; null detaches it.
void HostDialogs::AttachScheduler(Scheduler* scheduler) {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduler_ = scheduler;
}

// The backlog is dropped, so a new observer only hears of entries made after it was set.
void HostDialogs::SetLogObserver(std::function<void(const DialogLogEntry&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
    unobserved_.clear();
}

// Click, SelectRow, Wait, Activate, Deactivate, Close and Look each queue one step for ApplyStep;
// none acts at once.
void HostDialogs::Click(int control) {
    DialogStep step;
    step.kind = DialogStep::Kind::Click;
    step.control = control;
    Push(std::move(step));
}

void HostDialogs::SelectRow(int list, int row) {
    DialogStep step;
    step.kind = DialogStep::Kind::SelectRow;
    step.control = list;
    step.row = row;
    Push(std::move(step));
}

void HostDialogs::Wait(std::uint32_t milliseconds) {
    DialogStep step;
    step.kind = DialogStep::Kind::Wait;
    step.milliseconds = milliseconds;
    Push(std::move(step));
}

void HostDialogs::Activate() {
    DialogStep step;
    step.kind = DialogStep::Kind::Activate;
    Push(std::move(step));
}

void HostDialogs::Deactivate() {
    DialogStep step;
    step.kind = DialogStep::Kind::Deactivate;
    Push(std::move(step));
}

void HostDialogs::Close() {
    DialogStep step;
    step.kind = DialogStep::Kind::Close;
    Push(std::move(step));
}

void HostDialogs::Look(std::function<void(ports::WindowHandle)> inspect) {
    DialogStep step;
    step.kind = DialogStep::Kind::Look;
    step.inspect = std::move(inspect);
    Push(std::move(step));
}

// nullopt stands for a user who cancels the next open-file dialog; answers are taken in the order
// given.
void HostDialogs::AnswerOpenFile(std::optional<std::wstring> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFileAnswers_.push_back(std::move(path));
}

std::size_t HostDialogs::PendingSteps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.size();
}

// Asked by the loop only when the script is empty; it returns the next step or nullopt.
void HostDialogs::SetIdleHandler(IdleHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = std::move(handler);
}

// Consulted by GetOpenFileNameW for OFN_FILEMUSTEXIST; null treats every name as present.
void HostDialogs::SetPathExists(std::function<bool(const std::wstring&)> exists) {
    std::lock_guard<std::mutex> lock(mutex_);
    pathExists_ = std::move(exists);
}

void HostDialogs::SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursor_ = ports::Point{x, y};
}

void HostDialogs::SetScreenSize(int cx, int cy) {
    std::lock_guard<std::mutex> lock(mutex_);
    screenCx_ = cx;
    screenCy_ = cy;
}

void HostDialogs::SetSwapButtons(bool swapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    swapButtons_ = swapped;
}

bool HostDialogs::ApplicationActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appActive_;
}

// Only logs the click with the current cursor position; no message goes to any dialog.
void HostDialogs::RecordInjectedClick(bool rightButton) {
    std::lock_guard<std::mutex> lock(mutex_);
    AddLog(DialogLogEntry::Kind::Click, std::string(rightButton ? "right" : "left") + " click at " +
                                            std::to_string(cursor_.X) + "," + std::to_string(cursor_.Y));
}

// The caller holds the mutex; the view is a deep copy, safe to use after the mutex is released.
DialogView HostDialogs::ViewLocked(const Dialog& dialog) const {
    DialogView view;
    view.window = dialog.window;
    view.templateId = dialog.templateId;
    view.language = dialog.language;
    view.title = dialog.title;
    view.rect = dialog.rect;
    view.owner = dialog.owner;
    for (const Control& control : dialog.controls) {
        ControlView c;
        c.controlClass = control.controlClass;
        c.id = control.id;
        c.text = control.text;
        c.enabled = control.enabled;
        c.rect = control.rect;
        for (const Control::Row& row : control.rows) {
            c.rows.push_back(row.text);
            c.rowData.push_back(row.data);
        }
        c.painted = control.painted;
        c.selection = control.selection;
        view.controls.push_back(std::move(c));
    }
    return view;
}

// nullopt when the window is not an open dialog.
std::optional<DialogView> HostDialogs::View(ports::WindowHandle dialog) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        return std::nullopt;
    }
    return ViewLocked(*d);
}

// The most recently opened dialog that is still open.
std::optional<DialogView> HostDialogs::TopDialog() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stack_.empty()) {
        return std::nullopt;
    }
    return ViewLocked(*FindDialog(stack_.back()));
}

std::vector<DialogLogEntry> HostDialogs::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<OpenFileRequest> HostDialogs::OpenFileRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openFileRequests_;
}

// Clears the log and the open-file requests, but not entries still waiting for the observer.
void HostDialogs::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    openFileRequests_.clear();
}

// A one-line summary: the title, each list's rows joined by " | " with newlines shown as '/' and
// the selected row marked " *", then the texts of enabled buttons, leaving out buttons with id -1.
// For example "Setup" rows [Port A * | Port B] enabled [OK, Cancel].
std::string HostDialogs::DescribeView(const DialogView& view) {
    std::string text = "\"" + NarrowForLog(view.title) + "\"";
    for (const ControlView& control : view.controls) {
        if (control.controlClass == ports::ControlClass::ListBox) {
            text += " rows [";
            for (std::size_t i = 0; i < control.rows.size(); ++i) {
                std::wstring row = control.rows[i];
                std::replace(row.begin(), row.end(), L'\n', L'/');
                text += (i > 0 ? " | " : "") + NarrowForLog(row);
                if (static_cast<int>(i) == control.selection) {
                    text += " *";
                }
            }
            text += "]";
        }
    }
    text += " enabled [";
    bool first = true;
    for (const ControlView& control : view.controls) {
        if (control.controlClass == ports::ControlClass::Button && control.id != -1 && control.enabled) {
            text += (first ? "" : ", ") + NarrowForLog(control.text);
            first = false;
        }
    }
    return text + "]";
}

} // namespace host
