/*
 * Holds the hook library's action table as a constant array sorted by code, and looks codes up in
 * it. It also decodes the bit-packed scroll codes, which are not rows, into wheel amounts.
 * FindAction binary-searches the array and IsScrollCode tests the bit pattern. ScrollWheel clamps
 * each of the two step counts into 0 to kMaxScrollStep and then turns the scroll code and its
 * steps into signed wheel units.
 */
#include "apix/apix_actions.h"

#include "platform/ports/input.h"
#include "platform/ports/messages.h"

#include <cstddef>

namespace zyrapix {

namespace {

using ports::kVkBrowserBack;
using ports::kVkControl;
using ports::kVkD;
using ports::kVkDown;
using ports::kVkEnd;
using ports::kVkF4;
using ports::kVkHome;
using ports::kVkLeft;
using ports::kVkLWin;
using ports::kVkMenu;
using ports::kVkNext;
using ports::kVkOemComma;
using ports::kVkOemPeriod;
using ports::kVkPrior;
using ports::kVkRight;
using ports::kVkUp;

// Ascending by code (FindAction relies on it).
constexpr ActionEntry kActions[] = {
    {0, ActionKind::DriverButton, 0, {}, "left click (the driver's own; nothing here)"},
    {1, ActionKind::DriverButton, 0, {}, "right click (the driver's own; nothing here)"},
    {2, ActionKind::DriverButton, 0, {}, "middle click (the driver's own; nothing here)"},
    {3, ActionKind::DoubleClick, 0, {}, "left double click"},
    {10, ActionKind::StartProgram, 0, {}, "start the program in the path"},
    {11, ActionKind::Keys, 0, {kVkUp}, "arrow up"},
    {12, ActionKind::Keys, 0, {kVkDown}, "arrow down"},
    {13, ActionKind::Keys, 0, {kVkLeft}, "arrow left"},
    {14, ActionKind::Keys, 0, {kVkRight}, "arrow right"},
    {15, ActionKind::Keys, 0, {kVkPrior}, "page up"},
    {16, ActionKind::Keys, 0, {kVkNext}, "page down"},
    {17, ActionKind::Keys, 0, {kVkHome}, "home"},
    {18, ActionKind::Keys, 0, {kVkEnd}, "end"},
    {20, ActionKind::Favorites, 0, {}, "favourites pop-up (the control center's; nothing here)"},
    {21, ActionKind::Keys, 0, {kVkLWin, kVkD}, "show the desktop (Win+D)"},
    {22, ActionKind::ShowForeground, ports::kSwMinimize, {}, "minimise the foreground window"},
    {23, ActionKind::ShowForeground, ports::kSwMaximize, {}, "maximise the foreground window"},
    {24, ActionKind::ShowForeground, ports::kSwRestore, {}, "restore the foreground window"},
    {25, ActionKind::Keys, 0, {kVkMenu, kVkF4}, "close the foreground window (Alt+F4)"},
    {100, ActionKind::CtrlWheel, -1, {}, "zoom out (Ctrl + one wheel notch down)"},
    {101, ActionKind::CtrlWheel, 1, {}, "zoom in (Ctrl + one wheel notch up)"},
    {200, ActionKind::Keys, 0, {kVkControl, kVkOemPeriod}, "rotate right (Ctrl+.)"},
    {201, ActionKind::Keys, 0, {kVkControl, kVkOemComma}, "rotate left (Ctrl+,)"},
    {300, ActionKind::Keys, 0, {kVkMenu, kVkLeft}, "previous page (Alt+Left)"},
    {301, ActionKind::Keys, 0, {kVkMenu, kVkRight}, "next page (Alt+Right)"},
    {310, ActionKind::ShowForeground, ports::kSwMaximize, {}, "fast key up: maximise the foreground window"},
    {311, ActionKind::SwitcherOpen, 0, {}, "fast key down: open the task switcher (Alt held, Tab)"},
    {400, ActionKind::MagnifierToggle, 0, {}, "magnifier on (2x) or off"},
    {1124, ActionKind::MagnifierStep, -1, {}, "magnifier window in front: magnify less"},
    {1125, ActionKind::MagnifierStep, 1, {}, "magnifier window in front: magnify more"},
    {3110,
     ActionKind::SwitcherStep,
     -1,
     {},
     "fast key down-left: previous window in the switcher (Shift+Tab)"},
    {3111, ActionKind::SwitcherStep, 1, {}, "fast key down-right: next window in the switcher (Tab)"},
    {3112, ActionKind::SwitcherClose, 0, {}, "fast key release: close the switcher (Alt up)"},
};

// The row count comes from the array itself, so adding a row needs no other change as long as the
// codes stay ascending.
constexpr int kActionCount = static_cast<int>(sizeof kActions / sizeof kActions[0]);

// Clamps a driver step into 0 to kMaxScrollStep: -3 becomes 0, 25 stays 25 and 55 becomes 40. A
// step of 0 makes its axis produce no wheel movement at all.
std::int32_t ClampStep(std::int32_t step) {
    if (step < 0) {
        return 0;
    }
    return step > kMaxScrollStep ? kMaxScrollStep : step;
}

} // namespace

// Binary search over the ascending codes, at most six probes for the 33 rows. A code between rows,
// such as 19, returns null, and so does a scroll code such as 0x1001. A row out of order would
// make some codes unfindable.
const ActionEntry* FindAction(std::int32_t code) {
    int low = 0;
    int high = kActionCount - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (kActions[middle].Code == code) {
            return &kActions[middle];
        }
        if (kActions[middle].Code < code) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return nullptr;
}

// Count may be null when the caller only wants the rows. The returned pointer is the static array
// and is never null.
const ActionEntry* ActionTable(int* count) {
    if (count != nullptr) {
        *count = kActionCount;
    }
    return kActions;
}

// 0x1009 masks to 0x1000 with direction bits 0x9 set, so it is a scroll code. 0x1000 alone has no
// direction, and 0x3001 keeps 0x2000 outside the mask, so neither of those is one.
bool IsScrollCode(std::int32_t code) {
    const std::int32_t directions = kScrollUp | kScrollDown | kScrollLeft | kScrollRight;
    return (code & ~directions) == kScrollMark && (code & directions) != 0;
}

WheelAmounts ScrollWheel(std::int32_t code, std::int32_t horizontalStep, std::int32_t verticalStep) {
    WheelAmounts amounts;
    if (!IsScrollCode(code)) {
        return amounts;
    }
    // Each axis comes out as +1, -1 or 0; a code with both up and down, 0x1003, gives 0
    // vertically.
    const std::int32_t vertical = ((code & kScrollUp) != 0 ? 1 : 0) - ((code & kScrollDown) != 0 ? 1 : 0);
    const std::int32_t horizontal =
        ((code & kScrollRight) != 0 ? 1 : 0) - ((code & kScrollLeft) != 0 ? 1 : 0);
    // For 0x1009 with horizontal step 5 and vertical step 55, vertical is 1 × 40 × 30 = 1200 and
    // horizontal is 1 × 5 × 30 = 150.
    amounts.Vertical = vertical * ClampStep(verticalStep) * kWheelPerStep;
    amounts.Horizontal = horizontal * ClampStep(horizontalStep) * kWheelPerStep;
    return amounts;
}

} // namespace zyrapix
