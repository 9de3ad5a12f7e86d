// Real package threads on shared virtual time: the scheduler behind every blocking port call.
//
// The control center's UI thread and workers are real threads, as on Windows. Each of them blocks
// only inside a port call (a wait, the message loop, a modal dialog, Sleep, a contended critical
// section), and every such call goes through Block() here. Two modes:
//
// Deterministic (the default, used by tests and the simulator). One package thread runs at a time:
// it holds the baton until it blocks, then hands it to the next ready thread. Ready threads are
// served by priority (THREAD_PRIORITY_HIGHEST before normal), and in the order they became ready
// within a priority; a thread never loses the baton except at a blocking point. Nothing moves the
// virtual clock while any package thread can run. The simulation's own thread (a test, or the
// scenario runner driving the notebook) is the "controller": package threads run only inside its
// calls to RunUntilIdle / RunFor / RunUntil, and the clock jumps from one due event (kernel timer,
// window timer, wait timeout, Sleep) to the next only when every package thread is blocked with
// nothing pending for it. So the same scenario produces the same interleaving, byte for byte.
//
// Free (latency benchmarks, ThreadSanitizer stress runs). Package threads run at once on the real
// clock; Block() is a wait on the thread's own condition variable with a real deadline. A change
// wakes only the threads it may concern (see Block's mayBeReady), so one SetEvent costs one thread
// switch, not a stampede of every blocked thread onto the machine lock. The Win32 implementation of
// the ports behaves like this mode.
//
// Locking: all state behind the ports (the kernel stand-in's named events, the host's mutexes,
// message queues and this scheduler) lives under one lock, the kernel stand-in's machine lock
// (km::MachineLock()). Port implementations take it around every call; Block() waits on it.
//
// Driving it (controller thread only, never from a package thread):
//   host::Scheduler& s = ...;
//   sync.SetEvent(h);          // or the driver's KeSetEvent, a posted message, ...
//   s.RunUntilIdle();          // every package thread runs until all are blocked or finished
//   s.RunFor(150 * vclock::kMillisecond);  // ... and the clock moves, timers fire, threads react
// Drive the clock only through RunFor/RunUntil while package threads exist (km::RunFor would fire
// timers without letting the threads react in between).
//
// Teardown: Shutdown() (also run by the destructor) ends every package thread at its blocking point
// by unwinding its stack with host::ThreadTeardown, then joins it. Package code therefore must not
// block inside a noexcept function.
#pragma once

#include "platform/kernel/virtual_clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

enum class SchedulerMode { Deterministic, Free };

// Thrown from a blocking point when the scheduler shuts down; caught where the thread started.
struct ThreadTeardown {};

// A time that never comes: Block() without a deadline.
constexpr vclock::Time kNever = UINT64_MAX;

class Scheduler {
public:
    using ThreadId = std::uint32_t;
    static constexpr ThreadId kNoThread = 0;

    explicit Scheduler(SchedulerMode mode = SchedulerMode::Deterministic);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    SchedulerMode Mode() const { return mode_; }

    // ---- Driving (the controller thread) --------------------------------------------------------
    // Runs package threads until none can run (all blocked or finished). Clock unchanged.
    void RunUntilIdle();
    // Runs package threads and moves the clock event by event up to Now() + duration / `when`,
    // letting the threads react after every event; ends idle at that time. In free mode, RunFor
    // waits in real time until the threads are idle or the duration has passed.
    void RunFor(vclock::Time duration);
    void RunUntil(vclock::Time when);
    // Runs until `done` holds (checked whenever the threads are idle) or the clock would pass
    // `deadline`; true when done held.
    bool RunUntilTrue(const std::function<bool()>& done, vclock::Time deadline);
    // True when no package thread is running or ready.
    bool Idle();
    // Ends every package thread (see Teardown above) and joins it. Further port calls still work;
    // threads started afterwards run as usual.
    void Shutdown();
    // Package threads that have not finished.
    std::size_t LiveThreads();

    // Time on this scheduler's clock: the virtual clock, or real nanoseconds since construction in
    // free mode.
    vclock::Time Now();

    // A line per scheduling step ("<time> <thread> runs|blocks|wakes|ends ..."), when enabled. The
    // determinism test compares these between runs.
    void EnableTrace(bool on);
    std::vector<std::string> Trace();

    // ---- Used by the port implementations -------------------------------------------------------
    // Starts a package thread running `body`; its result is the exit code. In deterministic mode it
    // becomes ready and first runs when the baton reaches it. Returns its id (multiples of 4 from
    // 0x104 up, in creation order).
    ThreadId StartThread(std::function<std::uint32_t()> body, const std::string& name);
    // The calling thread's id: a package thread's own, or kControllerThread on any other thread.
    static constexpr ThreadId kControllerThread = 0x100;
    ThreadId CurrentThread();
    bool IsPackageThread(ThreadId thread);
    bool SetPriority(ThreadId thread, int priority);
    int Priority(ThreadId thread); // 0 for an unknown thread
    // Finished threads keep their exit code; `running` true while the thread has not ended.
    bool ExitCode(ThreadId thread, std::uint32_t* exitCode, bool* running);
    // A display name for traces.
    std::string ThreadName(ThreadId thread);

    // Blocks the calling thread until ready() returns true, with the machine lock held by `lock`
    // (which Block waits on). ready() is evaluated under the lock, possibly on another thread, and
    // must perform the wait's effect itself when it returns true (reset an auto-reset event, take a
    // mutex, record the result in its captures), so a wake-up is never lost to a competitor. It is
    // re-evaluated after every Changed() and when the time deadline() returns has come (kNever:
    // none; it is asked again after every change). Returns false only when the wait can never end:
    // a controller-thread wait with nothing left to happen, or a wait during teardown unwinding.
    // Throws ThreadTeardown on a package thread when the scheduler shuts down.
    //
    // mayBeReady, when given, is a cheap test that changes nothing: false only when ready() would
    // certainly be false (e.g. none of the awaited events is signalled and the deadline has not
    // come). Free mode runs it on the thread that calls Changed() and wakes the waiter only when it
    // holds; ready() itself, with its effects, always runs on the waiter's own thread, so two
    // waiters on one auto-reset event never both take it. Without it every Changed() wakes the
    // waiter, but SyncObjectChanged() does not: a wait that an event, mutex or critical section can
    // end must pass mayBeReady. Deterministic mode does not use it.
    bool Block(std::unique_lock<std::recursive_mutex>& lock, const std::function<bool()>& ready,
               const std::function<vclock::Time()>& deadline,
               const std::function<bool()>& mayBeReady = nullptr);
    // Gives other ready threads their turn before the caller continues (Sleep(0)).
    void Yield(std::unique_lock<std::recursive_mutex>& lock);
    // Something a blocked thread may be waiting for has changed. Call under the lock, after the
    // change is complete (free mode tests the waiters' mayBeReady here). Cheap in deterministic
    // mode; in free mode it costs one mayBeReady per blocked thread.
    void Changed();
    // An event, mutex or critical section changed (a set, a release, a leave). The same as Changed()
    // except that in free mode it leaves alone the waits without mayBeReady (message loops,
    // dialogs), which no such object can end: a gesture then wakes its worker and nothing else.
    void SyncObjectChanged();
    // Free mode: how many times a blocked package thread was woken by a change (its mayBeReady held,
    // or it had none). Deadlines and shutdown are not counted. 0 in deterministic mode.
    std::uint64_t FreeWakes();

    // Called under the lock when a package thread ends (its windows go with it); returns an id for
    // RemoveThreadEndHook.
    int AddThreadEndHook(std::function<void(ThreadId)> hook);
    void RemoveThreadEndHook(int id);

    // Every live scheduler; the kernel stand-in's event hook notifies them all.
    static void NotifyAll();

private:
    enum class State { Ready, Running, Blocked, Finished };
    struct Thread;

    Thread* Find(ThreadId thread);
    Thread* Self();
    void TraceLine(const std::string& line);
    void ProcessChanges();
    void WakeFree(bool syncObjectsOnly);
    static void WakeFreeThread(Thread* thread);
    void MakeReady(Thread* thread);
    void HandOff(Thread* from);
    void RunThreadsLocked(std::unique_lock<std::recursive_mutex>& lock);
    void ArmDeadline(Thread* thread);
    void DisarmDeadline(Thread* thread);
    void ThreadMain(Thread* thread);
    vclock::Time RealNow() const;

    const SchedulerMode mode_;
    const std::chrono::steady_clock::time_point start_;
    std::vector<std::unique_ptr<Thread>> threads_;
    std::deque<Thread*> ready_;
    Thread* running_ = nullptr; // null: the controller holds the baton
    std::condition_variable_any controllerCv_;
    std::condition_variable_any freeCv_; // free mode: waits of threads that are not package threads
    int freeForeignWaiters_ = 0;
    std::uint64_t freeWakes_ = 0;
    bool changed_ = false;
    bool shuttingDown_ = false;
    std::uint64_t blockSequence_ = 0;
    std::uint64_t readySequence_ = 0;
    ThreadId nextThread_ = 0x104;
    bool tracing_ = false;
    std::vector<std::string> trace_;
    std::vector<std::pair<int, std::function<void(ThreadId)>>> endHooks_;
    int nextHook_ = 1;
    std::shared_ptr<Scheduler*> token_; // cleared when this scheduler goes; deadline events check it
};

} // namespace host
