#include "platform/kernel/virtual_clock.h"

#include <map>
#include <utility>

namespace vclock {
namespace {

struct Key {
    Time when;
    EventId id;
    bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
};

struct Event {
    std::function<void()> fn;
    const char* what;
};

struct State {
    Time now = 0;
    EventId nextId = 1;
    std::map<Key, Event> queue;
    std::map<EventId, Time> index;
    std::function<void()> afterEvent;
};

State& S() {
    static State state;
    return state;
}

bool FireEarliest(Time limit) {
    State& s = S();
    if (s.queue.empty() || s.queue.begin()->first.when > limit) {
        return false;
    }
    auto it = s.queue.begin();
    Key key = it->first;
    Event ev = std::move(it->second);
    s.queue.erase(it);
    s.index.erase(key.id);
    if (key.when > s.now) {
        s.now = key.when;
    }
    ev.fn();
    if (s.afterEvent) {
        s.afterEvent();
    }
    return true;
}

} // namespace

Time Now() {
    return S().now;
}

EventId At(Time when, std::function<void()> fn, const char* what) {
    State& s = S();
    if (when < s.now) {
        when = s.now;
    }
    EventId id = s.nextId++;
    s.queue.emplace(Key{when, id}, Event{std::move(fn), what});
    s.index.emplace(id, when);
    return id;
}

bool Cancel(EventId id) {
    State& s = S();
    auto it = s.index.find(id);
    if (it == s.index.end()) {
        return false;
    }
    s.queue.erase(Key{it->second, id});
    s.index.erase(it);
    return true;
}

bool Pending(EventId id) {
    return S().index.count(id) != 0;
}

Time NextDue() {
    State& s = S();
    return s.queue.empty() ? UINT64_MAX : s.queue.begin()->first.when;
}

void RunUntil(Time until) {
    while (FireEarliest(until)) {
    }
    State& s = S();
    if (s.now < until) {
        s.now = until;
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
    s.queue.clear();
    s.index.clear();
    s.now = 0;
    s.nextId = 1;
}

} // namespace vclock
