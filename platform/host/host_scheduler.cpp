#include "platform/host/host_scheduler.h"

#include "platform/kernel/km_sim.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>

namespace host {

// Hazards worth knowing before changing this file:
// - Every member is touched only under the machine lock (km::MachineLock()); condition variables
//   wait on that lock, so it must be held exactly once by the waiting thread (never wait from
//   inside a kernel callback).
// - A blocked thread's ready() runs on whichever thread notices the change. It captures the
//   blocked thread's stack, which stays alive because that thread is parked until it gets the
//   baton back.
// - In deterministic mode the baton is the only thing that lets a package thread run; a thread that
//   wakes from its condition variable without the baton goes back to sleep.
// - In free mode a blocked thread's mayBeReady runs on whichever thread calls Changed(), but its
//   ready() only ever on its own thread: ready() takes auto-reset events and mutexes, and a second
//   evaluation elsewhere would take what the waiter has already been given. A waiter must be woken
//   whenever mayBeReady holds; a missed wake hangs it until its deadline, possibly forever.

struct Scheduler::Thread {
    ThreadId Id = kNoThread;
    std::string Name;
    int Priority = 0;
    State Now = State::Ready;
    std::function<std::uint32_t()> Body;
    std::thread Os;
    std::condition_variable_any Cv;
    bool HasBaton = false;
    bool Satisfied = false;
    std::uint32_t ExitCode = 0;
    std::function<bool()> ReadyFn;
    std::function<vclock::Time()> DeadlineFn;
    std::uint64_t BlockSeq = 0;
    std::uint64_t ReadySeq = 0;
    vclock::Time ArmedAt = kNever;
    // Free mode: the blocked thread's non-consuming test (null: any change wakes it). It points
    // into the blocked Block() call's frame.
    const std::function<bool()>* MayBeReady = nullptr;
    // Free mode: the thread sleeps on its own plain mutex and condition variable with the machine
    // lock released, so a waker never holds the lock the sleeper needs first (WakeFlag is guarded
    // by WakeMutex, the rest of the record by the machine lock).
    std::mutex WakeMutex;
    std::condition_variable WakeCv;
    bool WakeFlag = false;
};

namespace {

thread_local Scheduler* tlsScheduler = nullptr;
thread_local void* tlsThread = nullptr;

// Live schedulers, for the kernel stand-in's named-event hook. Guarded by the machine lock.
std::set<Scheduler*>& Registry() {
    static std::set<Scheduler*> registry;
    return registry;
}

using Lock = std::unique_lock<std::recursive_mutex>;

// A woken free-running thread usually finds the machine lock still held by its waker, who is
// finishing the call that woke it (a few microseconds). Trying for a while costs less than
// sleeping in the lock and being woken a second time.
void RelockAfterWake(Lock& lock) {
    constexpr int kTries = 1024;
    for (int i = 0; i < kTries; ++i) {
        if (lock.try_lock()) {
            return;
        }
    }
    lock.lock();
}

} // namespace

void Scheduler::NotifyAll() {
    Lock lock(km::MachineLock());
    for (Scheduler* s : Registry()) {
        s->SyncObjectChanged();
    }
}

Scheduler::Scheduler(SchedulerMode mode)
    : mode_(mode), start_(std::chrono::steady_clock::now()), token_(std::make_shared<Scheduler*>(this)) {
    Lock lock(km::MachineLock());
    if (Registry().empty()) {
        km::SetNamedEventChangeHook([] { Scheduler::NotifyAll(); });
    }
    Registry().insert(this);
}

Scheduler::~Scheduler() {
    Shutdown();
    Lock lock(km::MachineLock());
    *token_ = nullptr;
    Registry().erase(this);
    if (Registry().empty()) {
        km::SetNamedEventChangeHook(nullptr);
    }
}

// ---- Internals (lock held) ----------------------------------------------------------------------

Scheduler::Thread* Scheduler::Find(ThreadId thread) {
    for (auto& t : threads_) {
        if (t->Id == thread) {
            return t.get();
        }
    }
    return nullptr;
}

Scheduler::Thread* Scheduler::Self() {
    return tlsScheduler == this ? static_cast<Thread*>(tlsThread) : nullptr;
}

vclock::Time Scheduler::RealNow() const {
    return static_cast<vclock::Time>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
            .count());
}

vclock::Time Scheduler::Now() {
    if (mode_ == SchedulerMode::Free) {
        return RealNow();
    }
    Lock lock(km::MachineLock());
    return vclock::Now();
}

void Scheduler::TraceLine(const std::string& line) {
    if (!tracing_) {
        return;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%llu ", static_cast<unsigned long long>(vclock::Now()));
    trace_.push_back(stamp + line);
}

void Scheduler::MakeReady(Thread* thread) {
    thread->Now = State::Ready;
    thread->ReadySeq = ++readySequence_;
    // Highest priority first; within a priority, in the order the threads became ready.
    auto at = std::find_if(ready_.begin(), ready_.end(),
                           [&](const Thread* other) { return other->Priority < thread->Priority; });
    ready_.insert(at, thread);
}

// A deadline is a clock event that only makes the scheduler look again. It is never cancelled:
// event ids start again after a machine reset, so cancelling by id could hit someone else's event.
// A deadline that is no longer wanted fires as a harmless extra look; one that fires after this
// scheduler is gone finds its token cleared.
void Scheduler::ArmDeadline(Thread* thread) {
    const vclock::Time due = thread->DeadlineFn ? thread->DeadlineFn() : kNever;
    if (due == thread->ArmedAt) {
        return;
    }
    thread->ArmedAt = due;
    if (due != kNever) {
        std::shared_ptr<Scheduler*> token = token_;
        vclock::At(
            due,
            [token] {
                Lock lock(km::MachineLock());
                if (*token != nullptr) {
                    (*token)->Changed();
                }
            },
            "host wait deadline");
    }
}

void Scheduler::DisarmDeadline(Thread* thread) {
    thread->ArmedAt = kNever;
}

void Scheduler::ProcessChanges() {
    while (changed_) {
        changed_ = false;
        std::vector<Thread*> blocked;
        for (auto& t : threads_) {
            if (t->Now == State::Blocked) {
                blocked.push_back(t.get());
            }
        }
        std::sort(blocked.begin(), blocked.end(),
                  [](const Thread* a, const Thread* b) { return a->BlockSeq < b->BlockSeq; });
        for (Thread* t : blocked) {
            if (t->ReadyFn && t->ReadyFn()) {
                DisarmDeadline(t);
                t->Satisfied = true;
                MakeReady(t);
                TraceLine(t->Name + " wakes");
            } else {
                ArmDeadline(t);
            }
        }
    }
}

void Scheduler::Changed() {
    changed_ = true;
    if (mode_ == SchedulerMode::Free) {
        WakeFree(false);
    }
}

void Scheduler::SyncObjectChanged() {
    changed_ = true;
    if (mode_ == SchedulerMode::Free) {
        WakeFree(true);
    }
}

void Scheduler::WakeFree(bool syncObjectsOnly) {
    for (auto& record : threads_) {
        Thread* t = record.get();
        if (t->Now != State::Blocked) {
            continue;
        }
        const bool hasTest = t->MayBeReady != nullptr && *t->MayBeReady;
        if (hasTest ? !(*t->MayBeReady)() : syncObjectsOnly) {
            continue;
        }
        t->Now = State::Ready; // it looks again before it counts as idle
        ++freeWakes_;
        WakeFreeThread(t);
    }
    if (freeForeignWaiters_ > 0) {
        freeCv_.notify_all();
    }
}

void Scheduler::WakeFreeThread(Thread* thread) {
    {
        std::lock_guard<std::mutex> wake(thread->WakeMutex);
        thread->WakeFlag = true;
    }
    thread->WakeCv.notify_one();
}

std::uint64_t Scheduler::FreeWakes() {
    Lock lock(km::MachineLock());
    return freeWakes_;
}

void Scheduler::HandOff(Thread* from) {
    from->HasBaton = false;
    running_ = nullptr;
    ProcessChanges();
    if (!ready_.empty() && !shuttingDown_) {
        Thread* next = ready_.front();
        ready_.pop_front();
        next->Now = State::Running;
        next->HasBaton = true;
        running_ = next;
        TraceLine(next->Name + " runs");
        next->Cv.notify_all();
        return;
    }
    controllerCv_.notify_all();
}

void Scheduler::RunThreadsLocked(Lock& lock) {
    for (;;) {
        ProcessChanges();
        if (ready_.empty()) {
            return;
        }
        Thread* next = ready_.front();
        ready_.pop_front();
        next->Now = State::Running;
        next->HasBaton = true;
        running_ = next;
        TraceLine(next->Name + " runs");
        next->Cv.notify_all();
        controllerCv_.wait(lock, [&] { return running_ == nullptr; });
    }
}

void Scheduler::ThreadMain(Thread* thread) {
    tlsScheduler = this;
    tlsThread = thread;
    Lock lock(km::MachineLock());
    if (mode_ == SchedulerMode::Deterministic) {
        thread->Cv.wait(lock, [&] { return thread->HasBaton; });
    }
    std::uint32_t code = 0;
    if (!shuttingDown_) {
        lock.unlock();
        try {
            code = thread->Body();
        } catch (const ThreadTeardown&) {
            code = 0xDEAD;
        }
        lock.lock();
    }
    thread->ExitCode = code;
    thread->Now = State::Finished;
    thread->Body = nullptr;
    for (auto& hook : std::vector<std::pair<int, std::function<void(ThreadId)>>>(endHooks_)) {
        hook.second(thread->Id);
    }
    TraceLine(thread->Name + " ends");
    Changed();
    if (mode_ == SchedulerMode::Deterministic) {
        HandOff(thread);
    } else {
        controllerCv_.notify_all();
    }
}

// ---- Threads ------------------------------------------------------------------------------------

Scheduler::ThreadId Scheduler::StartThread(std::function<std::uint32_t()> body, const std::string& name) {
    Lock lock(km::MachineLock());
    auto record = std::make_unique<Thread>();
    Thread* thread = record.get();
    thread->Id = nextThread_;
    nextThread_ += 4;
    char fallback[32];
    std::snprintf(fallback, sizeof(fallback), "thread %#x", thread->Id);
    thread->Name = name.empty() ? std::string(fallback) : name;
    thread->Body = std::move(body);
    threads_.push_back(std::move(record));
    if (mode_ == SchedulerMode::Deterministic) {
        MakeReady(thread);
    } else {
        thread->Now = State::Running;
    }
    TraceLine(thread->Name + " starts");
    thread->Os = std::thread([this, thread] { ThreadMain(thread); });
    return thread->Id;
}

Scheduler::ThreadId Scheduler::CurrentThread() {
    Thread* self = Self();
    return self != nullptr ? self->Id : kControllerThread;
}

bool Scheduler::IsPackageThread(ThreadId thread) {
    Lock lock(km::MachineLock());
    return Find(thread) != nullptr;
}

bool Scheduler::SetPriority(ThreadId thread, int priority) {
    Lock lock(km::MachineLock());
    Thread* t = Find(thread);
    if (t == nullptr || t->Now == State::Finished) {
        return false;
    }
    t->Priority = priority;
    if (t->Now == State::Ready && mode_ == SchedulerMode::Deterministic) {
        ready_.erase(std::remove(ready_.begin(), ready_.end(), t), ready_.end());
        MakeReady(t);
    }
    return true;
}

int Scheduler::Priority(ThreadId thread) {
    Lock lock(km::MachineLock());
    Thread* t = Find(thread);
    return t == nullptr ? 0 : t->Priority;
}

bool Scheduler::ExitCode(ThreadId thread, std::uint32_t* exitCode, bool* running) {
    Lock lock(km::MachineLock());
    Thread* t = Find(thread);
    if (t == nullptr) {
        return false;
    }
    const bool finished = t->Now == State::Finished;
    if (running != nullptr) {
        *running = !finished;
    }
    if (exitCode != nullptr) {
        *exitCode = finished ? t->ExitCode : 259;
    }
    return true;
}

std::string Scheduler::ThreadName(ThreadId thread) {
    Lock lock(km::MachineLock());
    Thread* t = Find(thread);
    return t == nullptr ? std::string("controller") : t->Name;
}

std::size_t Scheduler::LiveThreads() {
    Lock lock(km::MachineLock());
    return static_cast<std::size_t>(std::count_if(threads_.begin(), threads_.end(),
                                                  [](const auto& t) { return t->Now != State::Finished; }));
}

// ---- Blocking points ----------------------------------------------------------------------------

bool Scheduler::Block(Lock& lock, const std::function<bool()>& ready,
                      const std::function<vclock::Time()>& deadline,
                      const std::function<bool()>& mayBeReady) {
    Thread* self = Self();
    if (mode_ == SchedulerMode::Free) {
        for (;;) {
            if (ready()) {
                if (self != nullptr) {
                    self->Now = State::Running;
                }
                return true;
            }
            const vclock::Time due = deadline ? deadline() : kNever;
            const auto until = start_ + std::chrono::nanoseconds(due);
            if (self == nullptr) {
                // Not a package thread (the simulation's own): woken by every change.
                ++freeForeignWaiters_;
                if (due == kNever) {
                    freeCv_.wait(lock);
                } else {
                    freeCv_.wait_until(lock, until);
                }
                --freeForeignWaiters_;
                continue;
            }
            if (shuttingDown_) {
                if (std::uncaught_exceptions() > 0) {
                    return false;
                }
                throw ThreadTeardown{};
            }
            self->Now = State::Blocked;
            self->MayBeReady = &mayBeReady;
            controllerCv_.notify_all();
            {
                // WakeFlag is cleared while the machine lock is still held: a waker needs that lock
                // to see this thread blocked, so none can come between the clear and the wait.
                std::unique_lock<std::mutex> wake(self->WakeMutex);
                self->WakeFlag = false;
                lock.unlock();
                const auto woken = [&] { return self->WakeFlag; };
                if (due == kNever) {
                    self->WakeCv.wait(wake, woken);
                } else {
                    self->WakeCv.wait_until(wake, until, woken);
                }
            }
            RelockAfterWake(lock);
            self->MayBeReady = nullptr;
            self->Now = State::Running;
        }
    }

    if (self == nullptr) {
        // The controller waits by running the simulation until the wait is satisfied.
        for (;;) {
            RunThreadsLocked(lock);
            if (ready()) {
                return true;
            }
            const vclock::Time due = deadline ? deadline() : kNever;
            const vclock::Time next = std::min(vclock::NextDue(), due);
            if (next == kNever) {
                return false;
            }
            km::RunUntil(next);
        }
    }

    if (ready()) {
        return true;
    }
    if (shuttingDown_) {
        if (std::uncaught_exceptions() > 0) {
            return false;
        }
        throw ThreadTeardown{};
    }
    self->Now = State::Blocked;
    self->Satisfied = false;
    self->ReadyFn = ready;
    self->DeadlineFn = deadline;
    self->BlockSeq = ++blockSequence_;
    ArmDeadline(self);
    TraceLine(self->Name + " blocks");
    HandOff(self);
    self->Cv.wait(lock, [&] { return self->HasBaton; });
    self->ReadyFn = nullptr;
    self->DeadlineFn = nullptr;
    if (!self->Satisfied) {
        // Handed the baton without being satisfied: the scheduler is shutting down.
        if (std::uncaught_exceptions() > 0) {
            return false;
        }
        throw ThreadTeardown{};
    }
    return true;
}

void Scheduler::Yield(Lock& lock) {
    Thread* self = Self();
    if (mode_ == SchedulerMode::Free) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
        return;
    }
    if (self == nullptr) {
        RunThreadsLocked(lock);
        return;
    }
    ProcessChanges();
    if (ready_.empty()) {
        return;
    }
    self->Satisfied = true;
    MakeReady(self);
    TraceLine(self->Name + " yields");
    HandOff(self);
    self->Cv.wait(lock, [&] { return self->HasBaton; });
}

// ---- Driving ------------------------------------------------------------------------------------

void Scheduler::RunUntilIdle() {
    Lock lock(km::MachineLock());
    if (mode_ == SchedulerMode::Free) {
        controllerCv_.wait(lock, [&] {
            return std::all_of(threads_.begin(), threads_.end(), [](const auto& t) {
                return t->Now == State::Blocked || t->Now == State::Finished;
            });
        });
        return;
    }
    RunThreadsLocked(lock);
}

void Scheduler::RunFor(vclock::Time duration) {
    RunUntil(Now() + duration);
}

void Scheduler::RunUntil(vclock::Time when) {
    RunUntilTrue([] { return false; }, when);
}

bool Scheduler::RunUntilTrue(const std::function<bool()>& done, vclock::Time deadline) {
    Lock lock(km::MachineLock());
    if (mode_ == SchedulerMode::Free) {
        for (;;) {
            if (done()) {
                return true;
            }
            const vclock::Time now = RealNow();
            if (now >= deadline) {
                return false;
            }
            // The controller polls: `done` may depend on state no port call announces.
            const vclock::Time step = std::min<vclock::Time>(deadline - now, vclock::kMillisecond);
            controllerCv_.wait_until(lock, start_ + std::chrono::nanoseconds(now + step));
        }
    }
    for (;;) {
        RunThreadsLocked(lock);
        if (done()) {
            return true;
        }
        const vclock::Time next = vclock::NextDue();
        if (next > deadline) {
            if (vclock::Now() < deadline) {
                km::RunUntil(deadline);
                RunThreadsLocked(lock);
            }
            return done();
        }
        km::RunUntil(next);
    }
}

bool Scheduler::Idle() {
    Lock lock(km::MachineLock());
    if (mode_ == SchedulerMode::Free) {
        return std::all_of(threads_.begin(), threads_.end(), [](const auto& t) {
            return t->Now == State::Blocked || t->Now == State::Finished;
        });
    }
    ProcessChanges();
    return ready_.empty() && running_ == nullptr;
}

void Scheduler::Shutdown() {
    std::vector<std::thread> joins;
    {
        Lock lock(km::MachineLock());
        shuttingDown_ = true;
        if (mode_ == SchedulerMode::Deterministic) {
            for (auto& record : threads_) {
                Thread* t = record.get();
                if (t->Now == State::Finished) {
                    continue;
                }
                ready_.erase(std::remove(ready_.begin(), ready_.end(), t), ready_.end());
                DisarmDeadline(t);
                t->Satisfied = false;
                t->Now = State::Running;
                t->HasBaton = true;
                running_ = t;
                t->Cv.notify_all();
                controllerCv_.wait(lock, [&] { return running_ == nullptr && t->Now == State::Finished; });
            }
        } else {
            freeCv_.notify_all();
            for (auto& t : threads_) {
                WakeFreeThread(t.get());
            }
        }
        for (auto& t : threads_) {
            if (t->Os.joinable()) {
                joins.push_back(std::move(t->Os));
            }
        }
    }
    for (std::thread& t : joins) {
        t.join();
    }
    Lock lock(km::MachineLock());
    shuttingDown_ = false;
    ready_.clear();
    running_ = nullptr;
}

int Scheduler::AddThreadEndHook(std::function<void(ThreadId)> hook) {
    Lock lock(km::MachineLock());
    endHooks_.emplace_back(nextHook_, std::move(hook));
    return nextHook_++;
}

void Scheduler::RemoveThreadEndHook(int id) {
    Lock lock(km::MachineLock());
    endHooks_.erase(std::remove_if(endHooks_.begin(), endHooks_.end(),
                                   [id](const auto& hook) { return hook.first == id; }),
                    endHooks_.end());
}

void Scheduler::EnableTrace(bool on) {
    Lock lock(km::MachineLock());
    tracing_ = on;
}

std::vector<std::string> Scheduler::Trace() {
    Lock lock(km::MachineLock());
    return trace_;
}

} // namespace host
