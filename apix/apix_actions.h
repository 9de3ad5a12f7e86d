// The hook library's table of action codes: what each code the control center hands on becomes.
//
// The table is data so that apix/README.md, the tests and the carrying-out code read the same rows.
// Every code is carried out once, by one side: the button clicks 0, 1 and 2 are the driver's (it
// presses and releases the button in the report of the physical button or tap that produced the
// action, and the control center still hands the code on), the favourites pop-up 20 is the control
// center's; everything else is this library's.
// Scroll codes are not rows: any code with bit 0x1000 and at least one direction bit (0x1 up, 0x2
// down, 0x4 left, 0x8 right) and nothing else is a scroll code, carried out as wheel steps.
#pragma once

#include <cstdint>

namespace zyrapix {

enum class ActionKind {
    DriverButton,    // a button click the driver itself presses and releases; nothing here
    DoubleClick,     // two left clicks
    Keys,            // a chord: keys pressed in order, released in reverse
    CtrlWheel,       // Ctrl held around one wheel notch (arg: +1 up, -1 down)
    ShowForeground,  // ShowWindow on the foreground window (arg: the show command)
    StartProgram,    // ShellExecuteA "open" on the path
    SwitcherOpen,    // Alt held down, Tab: the task switcher stays open
    SwitcherStep,    // one step in the open switcher (arg: 1 forward, -1 backward); opens it first
    SwitcherClose,   // Alt released: the switcher picks the window
    MagnifierToggle, // full-screen magnification on (2x) or off
    MagnifierStep,   // magnification up or down by half a step (arg: +1, -1)
    Favorites,       // the control center's own (the favourites pop-up); nothing here
};

constexpr int kMaxChordKeys = 3;

struct ActionEntry {
    std::int32_t Code;
    ActionKind Kind;
    std::int32_t Arg;
    std::uint8_t Keys[kMaxChordKeys]; // Keys only; unused entries are 0
    const char* Description;
};

// The row for `code`, or null when the code is not in the table (scroll codes are not).
const ActionEntry* FindAction(std::int32_t code);
// All rows, ascending by code.
const ActionEntry* ActionTable(int* count);

constexpr std::int32_t kScrollMark = 0x1000;
constexpr std::int32_t kScrollUp = 0x1;
constexpr std::int32_t kScrollDown = 0x2;
constexpr std::int32_t kScrollLeft = 0x4;
constexpr std::int32_t kScrollRight = 0x8;
bool IsScrollCode(std::int32_t code);

// Wheel units one scroll step becomes, and the largest step taken as it is (larger ones are
// clamped: the driver's steps go up to 40).
constexpr std::int32_t kWheelPerStep = 30;
constexpr std::int32_t kMaxScrollStep = 40;

// Wheel amounts for a scroll code and its steps: positive is up (vertical) and right (horizontal).
// Opposite directions in one code cancel on their axis.
struct WheelAmounts {
    std::int32_t Vertical = 0;
    std::int32_t Horizontal = 0;
};
WheelAmounts ScrollWheel(std::int32_t code, std::int32_t horizontalStep, std::int32_t verticalStep);

// Magnifier levels: off is 1.0; each step is half a level; at most 16.
constexpr float kMagnifierOnLevel = 2.0f;
constexpr float kMagnifierStep = 0.5f;
constexpr float kMagnifierMax = 16.0f;

} // namespace zyrapix
