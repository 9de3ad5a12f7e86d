// Scenarios: small line-based text files that drive the simulated notebook over virtual time and
// say what the timeline must show. The format is documented with examples in
// tests/data/scenarios/README.md; this header is the parser's and the runner's contract.
//
// One command per line; '#' starts a comment; words are separated by spaces. Durations carry a unit
// (250us, 100ms, 2s); numbers are decimal or 0x-hexadecimal.
//
// Set-up (before the first action): pad MODEL | pad plain-mouse, quirk, filter on|off, batch N,
// control-center on|off.
// Registry: registry load|import FILE, registry set KEY NAME VALUE, registry delete KEY [NAME] (these
// two change the hive only), registry reload (the settings applet's notice to the control center),
// registry save FILE, setting NAME VALUE (a pad value of the active port's pad key; before power-on
// it is written right after the user's keys are seeded, afterwards it is written and the applet's
// notice sent).
// Low-level actions: power-on, wait, rate, touch, move, arc, lift, button, mouse, raw, reset, power,
// surprise-remove, remove, note, foreground CLASS [TITLE] (the window in front; the control
// center's 200 ms poll sends its per-application switches), keystroke and slow-down on|off (the notices the
// control center's registry worker passes to the command library), signal EVENTNAME (the driver sets one
// named event), message NAME|NUMBER WPARAM LPARAM (to the control center's main window), library missing NAME
// [ENTRY] (before power-on), control-center start (the user starts the control center's program: with one
// running, a second instance), driver refuses gesture|scroll|solvane (the driver refuses that event group's
// hand-over from now on). The machine and the user (before power-on): os-version MAJOR.MINOR, device add
// HWID[;HWID...] [service NAME] (a pointing device the device manager enumerates before the notebook's own);
// at any time: session console|remote (whether the user's session has the console), admin on|off
// (the rights of the user's programs: installer, uninstaller), temp-folder PATH.
// System events, with the control center's reaction as it makes it: swap-buttons on|off (the
// system's swap-mouse-buttons setting), usb-mouse add|remove NAME (a HID mouse in the mouhid
// enumeration), sleep and wake [SETTLE] (suspend and resume: the control center's suspend steps,
// D3, then D0 with the pad's reset and set-up, then the refresh after resume), lock, unlock and
// logoff (session changes). The control center notices the first two with its own 200 ms poll.
// High-level strokes (expanded by the parser into the low-level ones, so a timeline names the
// stroke's own line): tap, double-tap, drag, scroll, edge-scroll, pinch, rotate, swipe, fast-key,
// cover, magnifier, rocker. Each starts with no finger on the pad, except rocker: the rock switch
// sits beside the pad and may be pressed while fingers rest on it.
// Expectations: expect ... (see expect.h) over the timeline since the previous expectation.
//
// The parser checks everything it can (syntax, ranges, the order of set-up, touchpad commands with a
// plain mouse, readable and well-formed registry files) and reports every bad line as
// "FILE:LINE: message"; a scenario with an error is never run. The runner then only executes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_device_channel.h"
#include "sim/notebook/notebook.h"
#include "sim/scenario/expect.h"

namespace sim::scenario {

enum class StepKind {
    Pad,
    Quirk,
    Filter,
    Batch,
    ControlCenter,
    PowerOn,
    Wait,
    Rate,
    Touch,
    Move,
    Arc,
    Lift,
    Button,
    Rocker,
    EdgeScroll, // one finger along the right (up/down) or bottom (left/right) edge: dx, dy, number, duration
    MouseMove,
    Raw,
    Reset,
    Power,
    SurpriseRemove,
    Remove,
    Note,
    Foreground,  // path: window class, text: title
    Keystroke,   // a key was typed: the keystroke notice through the command library
    SlowDown,    // on: the slow-down key is held (SmartMotionSlowDown 1), off: released
    SwapButtons, // on: the system's mouse buttons are swapped (seen by the next poll)
    UsbMouse,    // on: the HID mouse `name` appears in the mouhid enumeration, off: it goes away
    Sleep,       // suspend: the control center's suspend steps, then D3
    Wake,        // D0, `duration` for the pad's reset and set-up, then the refresh after resume
    Lock,        // the console session is locked
    Unlock,      // ... and unlocked
    Logoff,      // the user logs off: the control center's end-of-session steps; it ends
    // The control center's desktop: name "tray" (text click|double-click|right-click, number the
    // menu command chosen, 0 none), "hot-key" (on: 288, off: 289), "ui-language" (number),
    // "screen-saver" (on/off), "disconnect", "reconnect", "shutdown"
    Desktop,
    Install,   // name: package, standard or an INF path; on: the device cannot be stopped
    Uninstall, // text: the uninstaller's arguments; answers: its message boxes' buttons
    Reboot,    // Windows restarts (runner_install.h)
    Logon,     // the user logs on: RunOnce, then Run
    RegistryLoad,
    RegistryImport,
    RegistryEdit,   // registry set or delete: text is the change as a .reg file; the hive alone changes
    RegistryReload, // the settings applet's notice: the control center reads the settings again
    Signal,         // name: the short name of a driver event, set as the driver sets it
    Message,        // name: a registered message's name, or empty with `number`; dword: wParam, dx: lParam
    LibraryMissing, // name: a library file; path: one of its entry points, or empty for the whole file
    ControlCenterStart, // the user starts the control center's program (a second instance if one runs)
    DriverRefuses,      // number: the command that hands an event group over; name: the group
    OsVersion,          // number: major, dx: minor version of Windows
    Session,            // on: the user's session is the console's; off: another session has the console
    Admin,              // on: the user's programs run with administrator rights
    TempFolder,         // path: the user's temporary folder
    DeviceAdd,          // text: hardware identifiers separated by ';'; name: the service
    RegistrySave,
    Setting,
    Favorites, // the user of the favourites dialogs (runner_favorites.h): name the action, see there
    Expect,
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Step {
    StepKind kind = StepKind::Note;
    int line = 0;
    std::string source;      // the line as written, without comment
    bool firstOfLine = true; // false for the further steps a high-level stroke expands into
    // Pad
    bool plainMouse = false;
    int model = 0;
    // Quirk
    PadQuirk quirk = PadQuirk::None;
    // Filter, ControlCenter, SlowDown, SwapButtons, UsbMouse (on: add)
    bool on = true;
    // Batch, Rate: the number; MouseMove: dx, dy
    int number = 0;
    int dx = 0;
    int dy = 0;
    // PowerOn and Wake settle, Wait, Move and Arc duration
    vclock::Time duration = 0;
    // Touch, Move (targets)
    std::vector<Point> fingers;
    int width = 4;
    int pressure = 60;
    bool palm = false;
    bool tapMark = false; // the pad's tap mark bit on one-finger packets (tap mode 2 models)
    // Arc: the touching fingers turn about `centre` by `degrees` (counter-clockwise with y upwards)
    Point centre;
    int degrees = 0;
    // Button
    bool right = false;
    bool down = false;
    // Rocker: rocker flag and left bit (6-byte pads) or the 4-byte pads' nibble; all clear = release
    bool rocker = false;
    bool rockerLeft = false;
    std::uint8_t rockNibble = 0;
    // Raw
    std::vector<std::uint8_t> bytes;
    // Power
    DEVICE_POWER_STATE power = PowerDeviceD0;
    // Note; RegistryLoad/Import: the file's text; RegistrySave: the path
    std::string text;
    // RegistryLoad/Import/Save: the file as resolved
    std::string path;
    // Setting: the value's name; UsbMouse: the mouse's device instance path
    std::string name;
    bool stringValue = false;
    std::uint32_t dword = 0;
    std::string stringText;
    // Uninstall: the buttons that close its message boxes, in order (IDOK, IDCANCEL, IDYES, IDNO)
    std::vector<int> answers;
    // Expect
    Expectation expect;
};

// A scenario's steps, in order. Each is kept as a small fixed record (its kind, line and scalar
// fields); its texts and lists live in pools the list shares: one arena of characters, and one
// vector each of finger positions, raw bytes, message-box answers and expectations, referred to by
// offset and length. A long scenario thus costs a few dozen bytes a step. Reading a step (operator[],
// front(), back(), iteration) unpacks a Step of its own; Kind() and Line() read without unpacking.
class StepList {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Step;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Step;
        const_iterator(const StepList* list, std::size_t index) : list_(list), index_(index) {}
        Step operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const StepList* list_;
        std::size_t index_;
    };

    std::size_t size() const { return steps_.size(); }
    bool empty() const { return steps_.empty(); }
    Step operator[](std::size_t index) const;
    Step front() const { return (*this)[0]; }
    Step back() const { return (*this)[steps_.size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, steps_.size()); }
    StepKind Kind(std::size_t index) const { return static_cast<StepKind>(steps_[index].kind); }
    int Line(std::size_t index) const { return steps_[index].line; }

    // Appends a copy of `step`. Fields are kept within the ranges the parser allows (a width or
    // pressure in a byte, a centre in 16 bits, degrees in 16 bits signed). False, with the list
    // unchanged, when the pools would pass 4 GiB of text or 2^32 entries.
    bool push_back(const Step& step);
    void clear();
    // Gives back what the pools reserved beyond their contents (once the parser is done).
    void shrink_to_fit();
    // The size of one step's fixed record.
    static std::size_t RecordBytes();

private:
    // Where a text or list lies in its pool.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    // The pooled parts a step may have, in the order their spans follow one another in refs_.
    enum Part : std::uint8_t {
        kText = 1u << 0,
        kPath = 1u << 1,
        kName = 1u << 2,
        kStringText = 1u << 3,
        kFingers = 1u << 4,
        kBytes = 1u << 5,
        kAnswers = 1u << 6,
        kExpect = 1u << 7,
    };
    enum Flag : std::uint16_t {
        kFirstOfLine = 1u << 0,
        kPlainMouse = 1u << 1,
        kOn = 1u << 2,
        kPalm = 1u << 3,
        kTapMark = 1u << 4,
        kRight = 1u << 5,
        kDown = 1u << 6,
        kRocker = 1u << 7,
        kRockerLeft = 1u << 8,
        kStringValue = 1u << 9,
    };
    struct Packed {
        vclock::Time duration = 0;
        Span source;            // in chars_
        std::uint32_t refs = 0; // the first of the step's spans in refs_, one per bit of `parts`
        int line = 0;
        int number = 0;
        int dx = 0;
        int dy = 0;
        std::uint32_t dword = 0;
        std::uint16_t centreX = 0;
        std::uint16_t centreY = 0;
        std::int16_t degrees = 0;
        std::uint16_t flags = 0;
        std::uint8_t kind = 0;
        std::uint8_t parts = 0;
        std::uint8_t quirk = 0;
        std::uint8_t power = 0;
        std::uint8_t model = 0;
        std::uint8_t width = 0;
        std::uint8_t pressure = 0;
        std::uint8_t rockNibble = 0;
    };

    bool AddText(const std::string& text, Span source, Span* out);
    std::string Text(Span span) const { return chars_.substr(span.at, span.size); }

    std::vector<Packed> steps_;
    std::string chars_;         // every step's texts, back to back
    std::vector<Span> refs_;    // the spans of the steps' pooled parts
    std::vector<Point> points_; // finger positions
    std::vector<std::uint8_t> bytes_;
    std::vector<int> answers_;
    std::vector<Expectation> expectations_;
};

struct Scenario {
    std::string file;
    NotebookConfig config; // from the set-up commands
    bool controlCenter = true;
    StepList steps; // every command, set-up included, in order
};

struct ParseResult {
    Scenario scenario;
    std::vector<std::string> errors; // "FILE:LINE: message"; empty when the scenario is good
    bool ok() const { return errors.empty(); }
};

ParseResult ParseScenario(const std::string& text, const std::string& fileName);
ParseResult LoadScenario(const std::string& path); // reads the file; an unreadable file is an error

// Limits that keep a run bounded in time and memory whatever its input; the messages that refuse
// more state them.
constexpr vclock::Time kMaxWait = 24ULL * 3600 * vclock::kSecond;    // one wait or settle time
constexpr vclock::Time kMaxStroke = 60 * vclock::kSecond;            // one move, arc or stroke
constexpr vclock::Time kMaxRunTime = 24ULL * 3600 * vclock::kSecond; // all of a run's virtual time
constexpr std::size_t kMaxScenarioBytes = 16u << 20;
constexpr std::size_t kMaxRegistryFileBytes = 16u << 20;
constexpr std::size_t kMaxCaptureBytes = 1024u << 20; // read as a stream, never whole

// Reads a whole file of at most `limit` bytes; false with "PATH: ..." otherwise.
bool ReadLimited(const std::string& path, std::size_t limit, std::string* text, std::string* error);
// The text with every byte outside printable ASCII written as \xHH, for messages that quote input.
std::string EscapeBytes(const std::string& text);
// True for text in UTF-16 (a byte-order mark, or NULs in every other byte of its start), which a
// scenario or capture must not be: such files are refused with one message.
bool LooksUtf16(const std::string& text);

// "100ms", "2s", "250us", "1.5s" -> nanoseconds; false when malformed.
bool ParseDuration(const std::string& word, vclock::Time* out);

// The model codes the simulated pads answer as, ascending ("0x20, 0x21, ..."), for messages.
std::string KnownModelCodes();
// True when `model` is a touchpad model code a pad can be built for.
bool IsKnownModel(int model);

// One finger frame the runner handed to the pad, for pictures.
struct FrameRecord {
    vclock::Time time = 0;
    PadFrame frame;
};

struct RunOptions {
    bool stopAtFirstFailure = true; // false: every expectation is evaluated and failures collected
    std::string factoryFile;        // factory values imported into the hive first; empty: none
    // False: neither the notebook nor the runner keeps a history (Timeline, Entries, Frames stay
    // empty); the sinks see everything and a run of any length takes the same memory.
    bool keepHistory = true;
};

// Runs a parsed scenario on a new notebook. The kernel machine must be fresh (km::ResetMachine);
// the runner owns the command library for its lifetime (one runner at a time per process).
class Runner {
public:
    explicit Runner(const Scenario& scenario, RunOptions options = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs every step. Returns false with Error() ("FILE:LINE: ...") at the first step during which
    // the kernel stand-in recorded a fault, or at the first failed expectation (with
    // stopAtFirstFailure; otherwise the failures are collected in Failures() and the run goes on).
    bool Run();
    // Runs the steps not run yet and stops there, leaving the notebook as it is: steps appended to
    // the scenario since (the runner reads the scenario it was given) run on the next call. A run
    // in pieces is the same run as one Run() of all its steps, except that Run() at the end also
    // waits for raw bytes still on the wire.
    bool Continue();
    const std::string& Error() const;
    // True when the run ended because a "registry save" could not write its file.
    bool SaveFailed() const;
    const std::vector<std::string>& Failures() const;
    int ExpectationsPassed() const;
    Notebook& Machine(); // the notebook (created by Run, or on first call)
    const std::vector<FrameRecord>& Frames() const;
    // Every frame as the runner hands it to the pad, history kept or not.
    void OnFrame(std::function<void(const FrameRecord&)> sink);
    // The requests user mode sent to the driver's control device, oldest first (the newest
    // host::HostDeviceChannel::kCallRecordLimit of them).
    std::vector<host::DeviceCall> DeviceCalls() const;
    // Replay of a capture: each byte goes to the wire as the pad sends it, no earlier than the
    // feed's start plus its offset from the first byte, and no faster than the wire takes bytes
    // (about one a millisecond): bytes captured faster queue in the pad and follow at the wire's
    // pace. EndFeed runs the notebook until the last byte has crossed to the host, then lets the
    // driver settle; bytes the host never took (it stopped reading, or the virtual time limit came
    // first) are counted, never dropped silently.
    struct FeedResult {
        std::uint64_t fed = 0;          // bytes handed to the pad's side of the wire
        std::uint64_t notDelivered = 0; // of these (and any not fed), the ones that never crossed
    };
    void FeedByte(vclock::Time time, std::uint8_t value);
    FeedResult EndFeed();
    FeedResult FeedBytes(const std::vector<std::pair<vclock::Time, std::uint8_t>>& bytes);
    // Bytes a "raw" step queued that the host has not taken when the run ended (Run then fails).
    std::uint64_t RawBytesNotDelivered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim::scenario
