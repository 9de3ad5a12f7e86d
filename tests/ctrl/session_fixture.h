// A simulated user session for the port tests: its own window list, scheduler and object space,
// package threads started from std::function bodies, and a time-stamped log the threads write.
#pragma once

#include "platform/host/host_user_desktop.h"
#include "platform/kernel/km_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ctrltest {

constexpr vclock::Time kMs = vclock::kMillisecond;

inline std::uint32_t RunBody(void* parameter) {
    (*static_cast<std::function<void()>*>(parameter))();
    return 7;
}

class SessionBase {
public:
    explicit SessionBase(host::SchedulerMode mode = host::SchedulerMode::Deterministic) : desktop_(mode) {}

    host::UserDesktop& Desktop() { return desktop_; }
    host::HostSync& Sync() { return desktop_.Sync(); }
    host::HostMessages& Messages() { return desktop_.Messages(); }
    host::Scheduler& Sched() { return desktop_.Scheduler(); }

    // A package thread running `body` (exit code 7 when it returns).
    ports::Handle Spawn(std::function<void()> body, int priority = ports::kThreadPriorityNormal) {
        bodies_.push_back(std::move(body));
        ports::Handle thread = Sync().CreateThread(&RunBody, &bodies_.back(), 0, nullptr);
        EXPECT_NE(ports::kNullHandle, thread);
        if (priority != ports::kThreadPriorityNormal) {
            EXPECT_EQ(1, Sync().SetThreadPriority(thread, priority));
        }
        return thread;
    }

    // "<ms> <text>", written by whichever thread runs.
    void Note(const std::string& text) {
        char stamp[32];
        std::snprintf(stamp, sizeof(stamp), "%llu ", static_cast<unsigned long long>(Sched().Now() / kMs));
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.push_back(stamp + text);
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }

    vclock::Time NowMs() { return Sched().Now() / kMs; }

private:
    // Declared before the desktop: the threads that use them end first.
    std::deque<std::function<void()>> bodies_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    host::UserDesktop desktop_;
};

class SessionTest : public ::testing::Test, public SessionBase {};

} // namespace ctrltest
