// The simulated desktop's dialog manager: modal dialogs built from their descriptions, their
// controls, owner-drawn list boxes, image lists, icons and the open-file dialog, behind the dialogs
// port.
//
// A library registers its dialog descriptions for its module handle together with the languages it
// has them in; DialogBoxParamW picks the language as the platform's resource loader does (the UI
// language itself, else the same primary language without a sub-language, else with the default
// sub-language, else any of that primary language, else English, else the first) and builds the
// dialog: a top-level window of class "#32770" in the desktop's window list (when a HostDesktop is
// given) with its controls as children. Positions are dialog units turned into pixels with the
// base units of the dialog font (6 by 13 pixels: x * 6 / 4, y * 13 / 8).
//
// The user of the simulated desktop is a script: a queue of steps (click a button, select a row,
// press a cursor key in a list, activate or deactivate the application, let virtual time pass,
// close the dialog, look at it) that the modal loop takes one at a time whenever the dialog has no
// message left to handle. The open-file dialog takes its answers from a queue of its own. When the
// script is used up the user closes the dialog (WM_CLOSE: WM_COMMAND IDCANCEL); a dialog that
// still does not end is ended with 0, and the log says so. An idle handler can take the script's
// place (the simulator feeds steps as its scenario runs).
//
// Time is the virtual clock: a dialog timer is an event on it that queues WM_TIMER; a Wait step
// advances the clock. Nothing sleeps.
//
// Owner-drawn lists: adding a row to an LBS_OWNERDRAWVARIABLE list sends WM_MEASUREITEM to the
// dialog; removing rows (LB_DELETESTRING, LB_RESETCONTENT, the end of the dialog) sends
// WM_DELETEITEM for each; the list is painted (WM_DRAWITEM per row into a recording device context)
// whenever the script looks at the dialog, so a view shows what the rows draw: the icon image, the
// text lines, the highlight of the selected row and the focus rectangle.
//
// Everything seen is appended to a log (open, close, each step, each view, each open-file request)
// that tests and the simulator's timeline read. Calls are serialised by one mutex; procedures are
// called without it.
#pragma once

#include "platform/host/host_desktop.h"
#include "platform/host/host_scheduler.h"
#include "platform/ports/dialogs.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The resource loader's choice among `available` languages for the UI language `ui`.
std::uint16_t ChooseResourceLanguage(const std::uint16_t* available, int count, std::uint16_t ui);

// What the user of the desktop does next.
struct DialogStep {
    enum class Kind {
        Click,      // a button: WM_COMMAND (id, BN_CLICKED) when it is enabled
        SelectRow,  // a click on a list row: selects it, then WM_COMMAND (id, LBN_SELCHANGE)
        KeyDown,    // the down-arrow key in a list: the next row, then LBN_SELCHANGE
        KeyUp,      // the up-arrow key in a list
        Activate,   // the application becomes active: WM_ACTIVATEAPP (1) unless it already is
        Deactivate, // another application becomes active: WM_ACTIVATEAPP (0)
        Wait,       // virtual time passes (Milliseconds)
        Close,      // the close box: WM_COMMAND IDCANCEL
        Look,       // a view of the dialog goes to the log (and to Inspect when set)
    };
    Kind kind = Kind::Look;
    int control = 0; // a list step with control 0 acts on the dialog's first list
    int row = 0;
    std::uint32_t milliseconds = 0;
    std::function<void(ports::WindowHandle dialog)> inspect; // Look: called with the open dialog
};

// One painted row of an owner-drawn list.
struct PaintedRow {
    int image = -1;                  // the image list index drawn, -1 when none
    std::wstring icon;               // the name of the icon at that index (the shell names icons)
    int iconX = 0;                   // where it was drawn, relative to the row's left
    std::vector<std::wstring> lines; // text lines drawn
    int textX = 0;                   // left of the text, relative to the row's left
    bool highlighted = false;        // filled with the highlight colour
    bool focusRect = false;
    int height = 0; // from WM_MEASUREITEM
};

struct ControlView {
    ports::ControlClass controlClass = ports::ControlClass::Button;
    int id = 0;
    std::wstring text;
    bool enabled = true;
    ports::Rect rect; // pixels, relative to the dialog
    // Lists only.
    std::vector<std::wstring> rows;
    std::vector<std::uintptr_t> rowData;
    std::vector<PaintedRow> painted;
    int selection = -1;
};

struct DialogView {
    ports::WindowHandle window{};
    int templateId = 0;
    std::uint16_t language = 0;
    std::wstring title;
    ports::Rect rect; // pixels, on the screen
    ports::WindowHandle owner{};
    std::vector<ControlView> controls; // in template order
    const ControlView* Control(int id) const;
};

struct DialogLogEntry {
    enum class Kind { Open, Close, Step, View, OpenFile, Click, Forced };
    Kind kind = Kind::Open;
    std::uint64_t time = 0; // virtual clock, ns
    std::string text;       // one line for a timeline (UTF-8)
};

// An open-file request as the package made it.
struct OpenFileRequest {
    std::wstring filter; // the Win32 form, pairs joined with '|'
    std::wstring initialDir;
    std::uint32_t flags = 0;
};

class HostDialogs final : public ports::Dialogs {
public:
    // `desktop` (may be null) gets each dialog as a top-level window and its controls as children.
    explicit HostDialogs(HostDesktop* desktop = nullptr);
    ~HostDialogs() override;
    HostDialogs(const HostDialogs&) = delete;
    HostDialogs& operator=(const HostDialogs&) = delete;

    // ---- The port ----
    ports::IntPtr DialogBoxParamW(ports::ModuleHandle instance, int templateId, ports::WindowHandle parent,
                                  ports::DialogProc proc, ports::LParam initParam) override;
    ports::Bool EndDialog(ports::WindowHandle dialog, ports::IntPtr result) override;
    ports::WindowHandle GetDlgItem(ports::WindowHandle dialog, int id) override;
    ports::LResult SendDlgItemMessageW(ports::WindowHandle dialog, int id, std::uint32_t message,
                                       ports::WParam wParam, ports::LParam lParam) override;
    ports::Bool EnableWindow(ports::WindowHandle window, ports::Bool enable) override;
    ports::Bool IsWindowEnabled(ports::WindowHandle window) override;
    ports::Bool SetWindowTextW(ports::WindowHandle window, const wchar_t* text) override;
    ports::Bool GetWindowRect(ports::WindowHandle window, ports::Rect* rect) override;
    ports::Bool SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x, int y,
                             int cx, int cy, std::uint32_t flags) override;
    std::uintptr_t SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) override;
    ports::Bool KillTimer(ports::WindowHandle window, std::uintptr_t id) override;
    ports::Bool GetCursorPos(ports::Point* point) override;
    int GetSystemMetrics(int index) override;
    ports::DcHandle GetDC(ports::WindowHandle window) override;
    int ReleaseDC(ports::WindowHandle window, ports::DcHandle dc) override;
    std::uint32_t GetSysColor(int index) override;
    ports::Bool FillSolidRect(ports::DcHandle dc, const ports::Rect* rect, ports::ColorRef color) override;
    ports::ColorRef SetTextColor(ports::DcHandle dc, ports::ColorRef color) override;
    int SetBkMode(ports::DcHandle dc, int mode) override;
    int DrawTextW(ports::DcHandle dc, const wchar_t* text, int length, ports::Rect* rect,
                  std::uint32_t format) override;
    ports::Bool DrawFocusRect(ports::DcHandle dc, const ports::Rect* rect) override;
    ports::ImageListHandle ImageList_Create(int cx, int cy, std::uint32_t flags, int initial,
                                            int grow) override;
    int ImageList_ReplaceIcon(ports::ImageListHandle list, int index, ports::IconHandle icon) override;
    ports::Bool ImageList_Remove(ports::ImageListHandle list, int index) override;
    int ImageList_GetImageCount(ports::ImageListHandle list) override;
    ports::Bool ImageList_Draw(ports::ImageListHandle list, int index, ports::DcHandle dc, int x, int y,
                               std::uint32_t style) override;
    ports::Bool ImageList_Destroy(ports::ImageListHandle list) override;
    ports::Bool DestroyIcon(ports::IconHandle icon) override;
    ports::Bool GetOpenFileNameW(ports::OpenFileNameW* ofn) override;

    // ---- Resources ----
    // Looks up the description of `templateId` in exactly `language`; null when there is none.
    using TemplateLookup =
        std::function<const ports::DialogTemplate*(int templateId, std::uint16_t language)>;
    void RegisterDialogResources(ports::ModuleHandle instance, std::vector<std::uint16_t> languages,
                                 TemplateLookup lookup);
    void SetUiLanguage(std::uint16_t language);
    // Where the UI language comes from (the session's system facts); replaces SetUiLanguage's value.
    void SetUiLanguageSource(std::function<std::uint16_t()> source);

    // ---- Icons (the shell makes them) ----
    ports::IconHandle CreateIcon(const std::wstring& name);
    std::wstring IconName(ports::IconHandle icon) const; // empty for an unknown icon
    std::size_t LiveIconCount() const;                   // icons made and not yet destroyed
    std::size_t LiveImageListCount() const;

    // ---- The user ----
    void Push(DialogStep step);
    void Click(int control);
    void SelectRow(int list, int row);
    void Wait(std::uint32_t milliseconds);
    void Activate();
    void Deactivate();
    void Close();
    void Look(std::function<void(ports::WindowHandle)> inspect = nullptr);
    // The next open-file dialog's answer: a path (accepted) or nothing (cancelled).
    void AnswerOpenFile(std::optional<std::wstring> path);
    std::size_t PendingSteps() const;
    // Replaces the script: called when the open dialog has nothing to do; it returns the next step
    // or nothing (then the user closes the dialog).
    using IdleHandler = std::function<std::optional<DialogStep>(ports::WindowHandle dialog)>;
    void SetIdleHandler(IdleHandler handler);
    // Whether a path exists, for OFN_FILEMUSTEXIST (the shell's file table); unset: every path does.
    void SetPathExists(std::function<bool(const std::wstring&)> exists);
    // Dialogs run by package threads of a user session: with nothing to do, such a dialog blocks in
    // the session's scheduler until a step, a message or its end arrives (instead of being closed by
    // the user), and Wait steps are refused there (the session's own clock driving lets time pass).
    // Steps pushed from the controller thread wake it.
    void AttachScheduler(Scheduler* scheduler);
    // Called with every log entry as it is made (the simulator's timeline).
    void SetLogObserver(std::function<void(const DialogLogEntry&)> observer);

    void SetCursorPos(int x, int y);
    void SetScreenSize(int cx, int cy);
    void SetSwapButtons(bool swapped);
    bool ApplicationActive() const;
    // Clicks injected at the cursor (the package's mouse input arrives here when it uses this
    // desktop's input): for the log.
    void RecordInjectedClick(bool rightButton);

    // ---- Looking inside ----
    std::optional<DialogView> View(ports::WindowHandle dialog);
    std::optional<DialogView> TopDialog(); // the innermost open dialog
    std::vector<DialogLogEntry> Log() const;
    std::vector<OpenFileRequest> OpenFileRequests() const;
    void ClearLog();
    // One line per view for a timeline: title, rows and the enabled buttons.
    static std::string DescribeView(const DialogView& view);

private:
    struct Control;
    struct Dialog;
    struct ImageList;
    struct PaintTarget;

    Dialog* FindDialog(ports::WindowHandle window);
    Control* FindControl(ports::WindowHandle window, Dialog** owner);
    ports::WindowHandle NewHandle(const std::string& className, const std::string& title,
                                  ports::WindowHandle parent);
    void Post(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam, ports::LParam lParam);
    ports::LResult ListMessage(Dialog& dialog, Control& list, std::uint32_t message, ports::WParam wParam,
                               ports::LParam lParam, std::unique_lock<std::mutex>& lock);
    void DeleteRows(Dialog& dialog, Control& list, int first, int last, std::unique_lock<std::mutex>& lock);
    void Paint(ports::WindowHandle dialog);
    DialogView ViewLocked(const Dialog& dialog) const;
    void ApplyStep(ports::WindowHandle dialog, const DialogStep& step);
    void AddLog(DialogLogEntry::Kind kind, std::string text);
    void FlushObserved();
    void Wake();
    bool BlockForWork(ports::WindowHandle dialog);
    std::optional<DialogStep> NextStep(ports::WindowHandle dialog);

    mutable std::mutex mutex_;
    HostDesktop* desktop_;
    std::map<std::uintptr_t, std::pair<std::vector<std::uint16_t>, TemplateLookup>> resources_;
    std::uint16_t uiLanguage_ = 0x0409;
    std::function<std::uint16_t()> uiLanguageSource_;
    std::map<std::uintptr_t, ports::WindowHandle> measureDcs_; // GetDC handles not yet released
    std::map<std::uintptr_t, Dialog*> dialogs_;                // open dialogs by window
    std::vector<ports::WindowHandle> stack_;                   // open dialogs, innermost last
    std::map<std::uintptr_t, ImageList*> imageLists_;
    std::map<std::uintptr_t, std::wstring> icons_;
    std::map<std::uintptr_t, PaintTarget*> paintTargets_;
    std::uintptr_t nextHandle_ = 0x70000;
    std::deque<DialogStep> script_;
    std::deque<std::optional<std::wstring>> openFileAnswers_;
    std::vector<OpenFileRequest> openFileRequests_;
    IdleHandler idle_;
    std::function<bool(const std::wstring&)> pathExists_;
    ports::Point cursor_{400, 300};
    int screenCx_ = 1366;
    int screenCy_ = 768;
    bool swapButtons_ = false;
    bool appActive_ = false;
    std::vector<DialogLogEntry> log_;
    Scheduler* scheduler_ = nullptr;
    std::function<void(const DialogLogEntry&)> observer_;
    std::vector<DialogLogEntry> unobserved_; // entries made under the mutex, reported after it
};

// The process-wide dialog manager and shell, on DefaultDesktop()'s window list, with the default
// session's UI language.
HostDialogs& DefaultDialogs();
class HostShell;
HostShell& DefaultShell();

// UTF-8 of a wide string, for logs.
std::string NarrowForLog(const std::wstring& text);

} // namespace host
