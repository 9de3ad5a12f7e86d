/*
 * Decision functions for the workers. Each takes an event index (and, for gestures, the looked-up
 * action) plus the worker's own record, updates that record in place and returns a plan or outcome
 * of flags for the worker to carry out. Scroll indices accumulate direction bits and steps until a
 * finish index hands them on and resets the collection. Solvane indices edit bit fields of a tray
 * state and report a tray update when that state changed or an edge state is active.
 */
#include "ZYRCtrl/ctrl_logic.h"

namespace zyrctrl {

int OsClassFromVersion(bool queried, std::uint32_t major, std::uint32_t minor) {
    if (!queried) {
        return 0;
    }
    // Worked cases: 5.1 gives 1, 6.0 gives 2, 6.1 gives 3, and 5.0 gives 0.
    if (major == 5 && minor != 0) {
        return 1;
    }
    if (major == 6 && minor == 0) {
        return 2;
    }
    if (major > 5 && minor != 0) {
        return 3;
    }
    return 0;
}

std::int32_t PadStateValue(const zyrcmds::MainSettings& main) {
    const std::int32_t port = main.DevicePort;
    // The range check comes before indexing MasterEnable, so a negative or too large port reads as
    // disabled.
    if (port >= 0 && port < zyrcmds::kPortCount && main.MasterEnable[port] == 1) {
        return kPadStateEnabled;
    }
    return kPadStateDisabled;
}

// For example, "C:\Tools\run.exe" gives "C:\Tools", and a bare "run.exe" gives an empty string.
std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsRepeatableAction(std::int32_t action) {
    return action >= 11 && action <= 14;
}

// Returns 1 only for indices 10 to 13 or 20 when the action is 0, 1 or 2; every other pair gives
// 0.
std::int32_t ClickOriginOf(int index, std::int32_t action) {
    const bool rockOrCover = (index >= 10 && index <= 13) || index == 20;
    return rockOrCover && action >= 0 && action <= 2 ? 1 : 0;
}

GesturePlan PlanGesture(int index, std::int32_t action, const GestureFacts& facts) {
    GesturePlan plan;
    // The auto-scroll indices return early, so they never touch the cursor, repeat or hand-on
    // flags.
    if (index == kGestureAutoScrollStart) {
        plan.AutoScrollOn = facts.Scroll2Display || facts.EdgeScrollDisplay;
        return plan;
    }
    if (index == kGestureAutoScrollEnd) {
        plan.AutoScrollOff = true;
        return plan;
    }
    // Every other index sets the cursor, so an index outside 14 to 17 clears it to kNoCursor.
    plan.SetCursor = true;
    switch (index) {
    case 14:
        plan.Cursor = kCursorZoomIn;
        break;
    case 15:
        plan.Cursor = kCursorZoomOut;
        break;
    case 16:
        plan.Cursor = kCursorRotateLeft;
        break;
    case 17:
        plan.Cursor = kCursorRotateRight;
        break;
    default:
        plan.Cursor = kNoCursor;
        break;
    }
    if ((index == 1 || index == 3 || index == 5) && IsRepeatableAction(action)) {
        plan.RepeatStart = true;
    }
    if (index == 2 || index == 4 || index == 6) {
        plan.RepeatStop = true;
    }
    // The favourites action opens the list only when the list is idle and holds at least one
    // favourite; either way it is never recorded or handed on.
    if (action == kActionFavorites) {
        plan.OpenFavorites = facts.FavoritesIdle && facts.FavoriteCount > 0;
        return plan;
    }
    if (action < 0) {
        return plan;
    }
    plan.Record = true;
    // A page action while the favourites list is busy is recorded but not handed on.
    const bool pageWhileFavorites =
        !facts.FavoritesIdle && (action == kActionPagePrevious || action == kActionPageNext);
    if (!pageWhileFavorites) {
        plan.ChangeDirectory = action == kActionStartProgram;
        plan.HandOn = true;
    }
    return plan;
}

// Returns true only on the first tick after the flag was cleared; later ticks leave it at 1 and
// return false.
bool RepeatTick(std::uint8_t* repeatStarted) {
    if (*repeatStarted == 0) {
        *repeatStarted = 1;
        return true;
    }
    return false;
}

std::int32_t ScrollStepOf(int index) {
    if (index < 1 || index > 60) {
        return 0;
    }
    static const std::int32_t kSteps[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 40};
    // Each direction uses a run of 15 indices, so index 17 maps to (17 - 1) % 15 = 1 and step 2,
    // the same as index 2.
    return kSteps[(index - 1) % 15];
}

ScrollOutcome CollectScroll(ScrollCollection* collection, int index, int* gestureCursor) {
    ScrollOutcome outcome;
    if (index >= 1 && index <= 15) {
        collection->Flags |= kScrollUp;
        collection->V = ScrollStepOf(index);
    } else if (index >= 16 && index <= 30) {
        collection->Flags |= kScrollDown;
        collection->V = ScrollStepOf(index);
    } else if (index >= 31 && index <= 45) {
        collection->Flags |= kScrollLeft;
        collection->H = ScrollStepOf(index);
    } else if (index >= 46 && index <= 60) {
        collection->Flags |= kScrollRight;
        collection->H = ScrollStepOf(index);
    } else if (index == kScrollFinishTwoFinger || index == kScrollFinishEdge) {
        // Only a collection holding some direction bits is handed on; either finish index resets
        // the collection afterwards, even when it was empty.
        if (collection->Flags > 0) {
            outcome.HandOn = true;
            outcome.Action = collection->Flags;
            outcome.H = collection->H;
            outcome.V = collection->V;
            // Removing the mark bit leaves 0x3 for up or down and 0xC for left or right; with
            // Flags 0x1001, V 3 and H 0, the edge finish picks the vertical cursor.
            const std::int32_t vertical = (kScrollUp | kScrollDown) & ~kScrollMark;
            const std::int32_t horizontal = (kScrollLeft | kScrollRight) & ~kScrollMark;
            // The two-finger finish clears the cursor; the edge finish picks a cursor by the
            // larger step, with ties going to vertical.
            if (index == kScrollFinishTwoFinger) {
                *gestureCursor = kNoCursor;
            } else if ((collection->Flags & vertical) != 0 && collection->V >= collection->H) {
                *gestureCursor = kCursorScrollVertical;
            } else if ((collection->Flags & horizontal) != 0 && collection->V < collection->H) {
                *gestureCursor = kCursorScrollHorizontal;
            }
            outcome.ShowCursor = *gestureCursor != kNoCursor;
        }
        *collection = ScrollCollection();
    }
    return outcome;
}

SolvaneOutcome TrackSolvane(SolvaneBook* book, int index, bool trayDynamic) {
    SolvaneOutcome outcome;
    // The touch code occupies bits 8 to 10 and the button bits occupy 4 to 6. For example, index 3
    // writes code 2, giving 0x200 in the touch field while the button field stays as it was.
    const auto setTouch = [book](std::int32_t code) {
        book->SolvaneState = (book->SolvaneState & ~0x700) | (code << 8);
    };
    const auto setButtons = [book](std::int32_t bits) {
        book->SolvaneState = (book->SolvaneState & ~0x70) | bits;
    };
    switch (index) {
    case kSolvaneDetectUI:
        outcome.DetectUI = true;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        setTouch(index - 1); // Finger1_0..Finger1_3: one finger, light to firm
        break;
    case 6:
        setTouch(5);
        break;
    case 7:
        setTouch(6);
        break;
    case 8:
        setTouch(7);
        book->EdgeState = 0;
        break;
    case 9:
        setButtons(0x10);
        break;
    case 10:
        setButtons(0x40);
        break;
    case 11:
        setButtons(0x20);
        break;
    case 12:
        setButtons(0);
        break;
    case 13:
        book->EdgeState = kEdgeVertical;
        break;
    case 14:
        book->EdgeState = kEdgeHorizontal;
        break;
    case 15:
        book->EdgeState = 0;
        book->LastShownState = 0;
        break;
    default:
        return outcome; // not a Solvane index: nothing changes
    }
    // Index 15 always hides the cursor, and indices 7 and 8 hide it either way. Index 6 hides it
    // only while an edge state is active, and 2 to 5 only while none is. The hiding branch for an
    // active edge state also clears that state.
    if (book->EdgeState != 0 || index == 15) {
        if (index == 15 || index == 6 || index == 7 || index == 8) {
            outcome.HideCursor = true;
            book->EdgeState = 0;
        }
    } else if (index == 2 || index == 3 || index == 4 || index == 5 || index == 7 || index == 8) {
        outcome.HideCursor = true;
    }
    // Without an edge state, the tray is reported only when SolvaneState differs from
    // LastShownState, which then catches up. An active edge state is reported on every index that
    // reaches here. ShowTray follows trayDynamic, but the book is updated either way.
    if (book->EdgeState == 0) {
        if (book->SolvaneState != book->LastShownState) {
            outcome.ShowTray = trayDynamic;
            outcome.TrayState = book->SolvaneState;
            book->LastShownState = book->SolvaneState;
        }
    } else {
        outcome.ShowTray = trayDynamic;
        outcome.TrayState = book->EdgeState;
    }
    return outcome;
}

} // namespace zyrctrl
