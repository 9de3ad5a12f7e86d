// The one virtual clock of the simulated notebook.
//
// Everything time-driven in the host build -- kernel timers, the controller's byte timing, the pad's
// report rate, window timers later on -- is an event on this clock. Nothing sleeps: the clock jumps
// from one due event to the next. Events fire in (due time, insertion order). A callback may schedule
// further events and may advance the clock itself (a busy-wait or a sleep inside simulated code);
// such nested runs are allowed, and the clock never goes backwards.
#pragma once

#include <cstdint>
#include <functional>

namespace vclock {

using Time = std::uint64_t; // nanoseconds since the simulated power-on
using EventId = std::uint64_t;

constexpr Time kMicrosecond = 1000;
constexpr Time kMillisecond = 1000 * kMicrosecond;
constexpr Time kSecond = 1000 * kMillisecond;

namespace detail {
// The two words every caller reads: the time, and a lower bound on the earliest pending event's due
// time (the top of the clock's heap, which may be an event cancelled since: a bound that is too
// early only sends RunUntil down its full path). Kept beside the rest of the clock's state.
struct Hot {
    Time now = 0;
    Time earliestDue = UINT64_MAX;
};
extern Hot gHot;
} // namespace detail

inline Time Now() {
    return detail::gHot.now;
}

// Schedules fn at the absolute time `when` (clamped to Now()). `what` names the event for traces.
EventId At(Time when, std::function<void()> fn, const char* what = "");
inline EventId After(Time delay, std::function<void()> fn, const char* what = "") {
    return At(Now() + delay, std::move(fn), what);
}
// Removes a pending event; false when it already fired or was cancelled.
bool Cancel(EventId id);
bool Pending(EventId id);

// Due time of the earliest pending event, or UINT64_MAX when none is pending.
Time NextDue();

// Fires every event due at or before `until`, one at a time, then sets the clock to `until`
// (or leaves it where a nested run put it, if that is later). When nothing is due by then, this is
// a compare and a store.
void RunUntilSlow(Time until);
inline void RunUntil(Time until) {
    if (detail::gHot.earliestDue > until) {
        if (detail::gHot.now < until) {
            detail::gHot.now = until;
        }
        return;
    }
    RunUntilSlow(until);
}
inline void Advance(Time delta) {
    RunUntil(Now() + delta);
}

// Fires the earliest pending event (moving the clock to it); false when nothing is pending.
bool RunNext();

// Called after every fired event (the kernel stand-in drains its DPC and work queues here).
void SetAfterEventHook(std::function<void()> hook);

// Drops every event and sets the clock to 0. For test set-up.
void Reset();

} // namespace vclock
