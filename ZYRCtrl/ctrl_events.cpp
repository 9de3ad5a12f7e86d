/*
 * Names, sizes and stop positions of the six event groups the workers wait on. The API, registry
 * and favourites groups come from fixed local tables, with the stop event at index 1. The gesture,
 * scroll and Solvane groups get a stop event of their own at index 0, followed by the driver's
 * events. Those driver events lie back to back in the shared name table: gesture first, then
 * scroll, then Solvane.
 */
#include "ZYRCtrl/ctrl_events.h"

#include "shared/event_names.h"

namespace zyrctrl {

namespace {

const char* const kApiNames[] = {"Global\\QorWaitApiEvent", "Global\\QorStopApiEvent"};
const char* const kRegistryNames[] = {
    "Global\\QorWaitRegistryEvent",
    "Global\\QorStopComboEvent",
    "Global\\QorWaitDisableWhenTypeEvent",
    "Global\\QorWaitUIUpdateEvent",
    "Global\\ZYRSmartMotionSlowDownDownEvent",
    "Global\\ZYRSmartMotionSlowDownUpEvent",
    "Global\\ZYRMouseStatusEvent",
};
const char* const kFavoriteNames[] = {"Global\\QorWaitFavoriteEvent", "Global\\QorStopFavoriteEvent",
                                      "Global\\QorSetFavoriteEvent"};

// Where each driver group starts in the shared name table.
std::uint32_t DriverBase(Group group) {
    // The offsets follow the shared table's layout, so the gesture and scroll totals must match
    // it; the three local-table groups never read the table and fall through to 0.
    switch (group) {
    case Group::Gesture:
        return 0;
    case Group::Scroll:
        return zyr::kGestureEventTotal;
    case Group::Solvane:
        return zyr::kGestureEventTotal + zyr::kScrollEventTotal;
    case Group::Api:
    case Group::Registry:
    case Group::Favorite:
        break;
    }
    return 0;
}

} // namespace

// Each driver group counts one more than its driver total, because of the added stop event at
// index 0.
int GroupSize(Group group) {
    switch (group) {
    case Group::Api:
        return 2;
    case Group::Registry:
        return 7;
    case Group::Gesture:
        return static_cast<int>(zyr::kGestureEventTotal) + 1;
    case Group::Scroll:
        return static_cast<int>(zyr::kScrollEventTotal) + 1;
    case Group::Solvane:
        return static_cast<int>(zyr::kSolvaneEventTotal) + 1;
    case Group::Favorite:
        return 3;
    }
    return 0;
}

int StopIndex(Group group) {
    switch (group) {
    case Group::Api:
    case Group::Registry:
    case Group::Favorite:
        return 1;
    case Group::Gesture:
    case Group::Scroll:
    case Group::Solvane:
        return 0;
    }
    return 0;
}

const char* WorkerName(Group group) {
    switch (group) {
    case Group::Api:
        return "ApiWorker";
    case Group::Registry:
        return "RegistryWorker";
    case Group::Gesture:
        return "GestureWorker";
    case Group::Scroll:
        return "ScrollWorker";
    case Group::Solvane:
        return "SolvaneWorker";
    case Group::Favorite:
        return "FavoriteWorker";
    }
    return "";
}

std::string EventName(Group group, int index) {
    // Checking the range first keeps both the local arrays and the shared table from being read
    // past their ends.
    if (index < 0 || index >= GroupSize(group)) {
        return std::string();
    }
    switch (group) {
    case Group::Api:
        return kApiNames[index];
    case Group::Registry:
        return kRegistryNames[index];
    case Group::Favorite:
        return kFavoriteNames[index];
    case Group::Gesture:
        if (index == 0) {
            return "Global\\ZYRGestureStopEvent";
        }
        break;
    case Group::Scroll:
        if (index == 0) {
            return "Global\\ZYRScrollStopEvent";
        }
        break;
    case Group::Solvane:
        if (index == 0) {
            return "Global\\ZYRSolvaneStopEvent";
        }
        break;
    }
    // Driver index i (1 and up) maps to table entry base + i - 1; for example, scroll index 1
    // reads entry kGestureEventTotal, the first scroll name.
    return std::string("Global\\") +
           zyr::kEventNames[DriverBase(group) + static_cast<std::uint32_t>(index) - 1];
}

} // namespace zyrctrl
