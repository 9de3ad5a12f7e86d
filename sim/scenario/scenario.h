// Scenarios: small line-based text files that drive the simulated notebook over virtual time.
//
// One command per line; '#' starts a comment; blank lines are ignored; words are separated by
// spaces. Durations carry a unit: 250us, 100ms, 2s. Numbers are decimal or 0x-hexadecimal.
//
// Set-up (before the notebook exists, i.e. before the first other command):
//   pad 0x50 | pad plain-mouse     the device on the aux port: a touchpad of that model code, or a
//                                  plain PS/2 mouse (default: pad 0x50)
//   quirk none|refuses-prefix|silent   misbehaviour of the touchpad firmware
//   filter on|off                  load the package's filter into the stack (default on)
//   batch N                        records the port driver's DPC hands over per call (default 1)
// Actions:
//   power-on [SETTLE]              build the stack, start it, run SETTLE (default 3s)
//   wait DURATION                  run the machine
//   rate N                         the pad's report rate in packets per second (default 80)
//   touch X,Y [X,Y [X,Y]] [width=N] [pressure=N] [palm]
//                                  put 1..3 fingers on the pad (width 0..15, default 4; pressure
//                                  1..255, default 60)
//   move X,Y [X,Y [X,Y]] over DURATION
//                                  move the touching fingers in a straight line to the positions,
//                                  one frame per report period
//   lift                           all fingers off (buttons stay as they are)
//   button left|right down|up      a physical button of the pad or the mouse
//   mouse DX DY                    a plain mouse moves (plain-mouse only)
//   raw AA 00 ...                  bytes the device sends as they are (hexadecimal)
//   reset                          the device resets itself (sends AA 00)
//   power d0|d1|d2|d3              set the device power state (d0 after d3 resets the mouse; add a
//                                  wait for the re-initialisation)
//   surprise-remove | remove       Plug and Play removal
//   note TEXT                      a note in the timeline
//
// The parser checks everything it can (syntax, ranges, set-up after the notebook exists, touchpad
// commands with a plain mouse) and reports every bad line as "FILE:LINE: message". The runner then
// only executes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/notebook/notebook.h"

namespace sim::scenario {

enum class StepKind {
    Pad,
    Quirk,
    Filter,
    Batch,
    PowerOn,
    Wait,
    Rate,
    Touch,
    Move,
    Lift,
    Button,
    MouseMove,
    Raw,
    Reset,
    Power,
    SurpriseRemove,
    Remove,
    Note,
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Step {
    StepKind kind = StepKind::Note;
    int line = 0;
    std::string source; // the line as written, without comment
    // Pad
    bool plainMouse = false;
    int model = 0;
    // Quirk
    PadQuirk quirk = PadQuirk::None;
    // Filter
    bool on = true;
    // Batch, Rate: the number; MouseMove: dx, dy
    int number = 0;
    int dx = 0;
    int dy = 0;
    // PowerOn settle, Wait, Move duration
    vclock::Time duration = 0;
    // Touch, Move
    std::vector<Point> fingers;
    int width = 4;
    int pressure = 60;
    bool palm = false;
    // Button
    bool right = false;
    bool down = false;
    // Raw
    std::vector<std::uint8_t> bytes;
    // Power
    DEVICE_POWER_STATE power = PowerDeviceD0;
    // Note
    std::string text;
};

struct Scenario {
    std::string file;
    NotebookConfig config;   // from the set-up commands
    std::vector<Step> steps; // every command, set-up included, in order
};

struct ParseResult {
    Scenario scenario;
    std::vector<std::string> errors; // "FILE:LINE: message"; empty when the scenario is good
    bool ok() const { return errors.empty(); }
};

ParseResult ParseScenario(const std::string& text, const std::string& fileName);
ParseResult LoadScenario(const std::string& path); // reads the file; an unreadable file is an error

// "100ms", "2s", "250us", "1.5s" -> nanoseconds; false when malformed.
bool ParseDuration(const std::string& word, vclock::Time* out);

// Runs a parsed scenario on a new notebook. The kernel machine must be fresh (km::ResetMachine).
class Runner {
public:
    explicit Runner(const Scenario& scenario);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs every step; stops and returns false (with Error(): "FILE:LINE: ...") at the first step
    // during which the kernel stand-in recorded a fault.
    bool Run();
    const std::string& Error() const;
    Notebook& Machine(); // the notebook (created by Run, or on first call)

private:
    void Execute(const Step& step);
    void EnsureNotebook();
    void SendFrame();

    const Scenario& scenario_;
    std::unique_ptr<Notebook> notebook_;
    PadFrame frame_;
    int reportRate_ = 80;
    std::string error_;
};

} // namespace sim::scenario
