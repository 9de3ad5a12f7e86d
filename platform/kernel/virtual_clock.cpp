#include "platform/kernel/virtual_clock.h"

#include <atomic>
#include <utility>
#include <vector>

namespace vclock {

namespace detail {
Hot gHot;
} // namespace detail

namespace {

using detail::gHot;

// Events live in a pool of slots that is reused: once the pool and the heap have grown to the
// largest number of events pending at one time, scheduling, cancelling and firing allocate nothing
// (a callback small enough for std::function's own buffer, as every kernel timer's is, included).
//
// An id names a slot and its generation: (generation << 32) | index. Freeing a slot bumps its
// generation, so an id of an event that fired or was cancelled never matches again, and the heap
// entry it left behind is skipped when it reaches the top.
struct Slot {
    std::function<void()> fn;
    const char* what = "";
    std::uint32_t generation = 1;
    bool live = false;
};

struct Entry {
    Time when;
    std::uint64_t sequence; // insertion order among events due at the same time
    std::uint32_t index;
    std::uint32_t generation;
};

// The heap's order: the earliest due time first, then the earliest insertion.
bool Later(const Entry& a, const Entry& b) {
    return a.when != b.when ? a.when > b.when : a.sequence > b.sequence;
}

// The time itself is gHot.now (read inline by every caller).
struct State {
    std::uint64_t nextSequence = 1;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::vector<Entry> heap; // a binary min-heap by (when, sequence)
    std::size_t live = 0;
    std::function<void()> afterEvent;
};

std::atomic<State*> gState{nullptr};

// Room for more events than the notebook ever has pending at once, so that a run does not grow the
// pool after its start.
constexpr std::size_t kReservedSlots = 256;

State& Create() {
    static State state;
    state.slots.reserve(kReservedSlots);
    state.freeSlots.reserve(kReservedSlots);
    state.heap.reserve(4 * kReservedSlots);
    gState.store(&state, std::memory_order_release);
    return state;
}

// The clock's state: one load once it exists.
inline State& S() {
    State* s = gState.load(std::memory_order_acquire);
    return s != nullptr ? *s : Create();
}

EventId IdOf(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<EventId>(generation) << 32) | index;
}

Slot* LiveSlot(State& s, EventId id) {
    const auto index = static_cast<std::uint32_t>(id & 0xFFFFFFFFu);
    const auto generation = static_cast<std::uint32_t>(id >> 32);
    if (index >= s.slots.size()) {
        return nullptr;
    }
    Slot& slot = s.slots[index];
    return slot.live && slot.generation == generation ? &slot : nullptr;
}

void FreeSlot(State& s, std::uint32_t index) {
    Slot& slot = s.slots[index];
    slot.live = false;
    slot.fn = nullptr;
    // Generation 0 would make an id of 0 possible for slot 0, which callers read as "no event".
    slot.generation = slot.generation == 0xFFFFFFFFu ? 1 : slot.generation + 1;
    s.freeSlots.push_back(index);
    --s.live;
}

void SiftUp(std::vector<Entry>& heap, std::size_t i) {
    const Entry entry = heap[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!Later(heap[parent], entry)) {
            break;
        }
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = entry;
}

void SiftDown(std::vector<Entry>& heap, std::size_t i) {
    const std::size_t n = heap.size();
    const Entry entry = heap[i];
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && Later(heap[child], heap[child + 1])) {
            ++child;
        }
        if (!Later(entry, heap[child])) {
            break;
        }
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = entry;
}

// Keeps gHot.earliestDue equal to the top's due time; called after every change of the heap.
void NoteTop(const State& s) {
    gHot.earliestDue = s.heap.empty() ? UINT64_MAX : s.heap.front().when;
}

void PopTop(State& s) {
    std::vector<Entry>& heap = s.heap;
    heap.front() = heap.back();
    heap.pop_back();
    if (!heap.empty()) {
        SiftDown(heap, 0);
    }
    NoteTop(s);
}

bool Stale(const State& s, const Entry& entry) {
    const Slot& slot = s.slots[entry.index];
    return !slot.live || slot.generation != entry.generation;
}

// Removes the entries of cancelled events from the whole heap, in place, once they outnumber the
// pending ones: a timer that is set again and again long before it is due leaves one entry behind
// each time.
void CompactIfStale(State& s) {
    if (s.heap.size() < 2 * s.live + 64) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.heap.size(); ++i) {
        if (!Stale(s, s.heap[i])) {
            s.heap[kept++] = s.heap[i];
        }
    }
    s.heap.resize(kept);
    for (std::size_t i = kept / 2; i-- > 0;) {
        SiftDown(s.heap, i);
    }
    NoteTop(s);
}

// Drops heap entries of events that were cancelled; afterwards the top (if any) is pending.
void DropStaleTop(State& s) {
    while (!s.heap.empty() && Stale(s, s.heap.front())) {
        PopTop(s);
    }
}

bool FireEarliest(Time limit) {
    State& s = S();
    DropStaleTop(s);
    if (s.heap.empty() || s.heap.front().when > limit) {
        return false;
    }
    const Entry top = s.heap.front();
    PopTop(s);
    std::function<void()> fn = std::move(s.slots[top.index].fn);
    FreeSlot(s, top.index);
    if (top.when > gHot.now) {
        gHot.now = top.when;
    }
    fn();
    if (s.afterEvent) {
        s.afterEvent();
    }
    return true;
}

} // namespace

EventId At(Time when, std::function<void()> fn, const char* what) {
    State& s = S();
    if (when < gHot.now) {
        when = gHot.now;
    }
    std::uint32_t index = 0;
    if (!s.freeSlots.empty()) {
        index = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(s.slots.size());
        s.slots.emplace_back();
    }
    Slot& slot = s.slots[index];
    slot.fn = std::move(fn);
    slot.what = what;
    slot.live = true;
    ++s.live;
    s.heap.push_back(Entry{when, s.nextSequence++, index, slot.generation});
    SiftUp(s.heap, s.heap.size() - 1);
    NoteTop(s);
    return IdOf(index, slot.generation);
}

bool Cancel(EventId id) {
    State& s = S();
    Slot* slot = LiveSlot(s, id);
    if (slot == nullptr) {
        return false;
    }
    // The heap entry stays until it reaches the top; its generation no longer matches.
    FreeSlot(s, static_cast<std::uint32_t>(id & 0xFFFFFFFFu));
    CompactIfStale(s);
    return true;
}

bool Pending(EventId id) {
    return LiveSlot(S(), id) != nullptr;
}

Time NextDue() {
    State& s = S();
    DropStaleTop(s);
    return s.heap.empty() ? UINT64_MAX : s.heap.front().when;
}

void RunUntilSlow(Time until) {
    while (gHot.earliestDue <= until && FireEarliest(until)) {
    }
    if (gHot.now < until) {
        gHot.now = until;
    }
}

bool RunNext() {
    return FireEarliest(UINT64_MAX);
}

void SetAfterEventHook(std::function<void()> hook) {
    S().afterEvent = std::move(hook);
}

void Reset() {
    State& s = S();
    // Every slot is freed (its generation moves on, so that no id handed out before the reset is
    // ever pending again) and the pool keeps its capacity. A callback is taken out of its slot
    // before it is destroyed.
    s.heap.clear();
    s.freeSlots.clear();
    for (std::size_t i = s.slots.size(); i-- > 0;) {
        Slot& slot = s.slots[i];
        std::function<void()> fn = std::move(slot.fn);
        slot.fn = nullptr;
        slot.live = false;
        slot.generation = slot.generation == 0xFFFFFFFFu ? 1 : slot.generation + 1;
        s.freeSlots.push_back(static_cast<std::uint32_t>(i));
    }
    s.live = 0;
    gHot.now = 0;
    s.nextSequence = 1;
    NoteTop(s);
}

} // namespace vclock
