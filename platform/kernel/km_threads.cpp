// Further passive threads of the kernel stand-in.
//
// Every other context runs nested on the caller's stack, which cannot model two passive threads
// that both wait: the one below could never resume before the one above returned. A thread started
// here has a stack of its own (a ucontext) and runs on the machine's real thread, so nothing else
// runs while it does and the outcome depends on the virtual clock alone. It runs until it waits
// (KeDelayExecutionThread, KeWaitForSingleObject); the machine resumes it from RunReady once the
// wait is over, at a point where a passive thread may be scheduled (PASSIVE_LEVEL on the machine's
// own stack, outside DPCs, interrupts and busy-waits): as on Windows, a thread gets the processor
// while another sleeps.
//
// Hazards: a thread must finish before the machine is reset (its stack is dropped, and whatever
// lives on it with it). Address-sanitizer builds are told about every stack switch.
#include "platform/kernel/km_internal.h"

#ifdef __EMSCRIPTEN__

// WebAssembly cannot switch stacks without a rewrite of the whole program; the playground never
// starts a further thread, and the machine's own stack is all there is.
namespace km {

bool InKernelThread() {
    return false;
}
bool KernelThreadAlive(std::uint64_t) {
    return false;
}
bool WaitInKernelThread(const std::function<bool()>&, vclock::Time) {
    return false;
}
void RunReadyThreads() {}
void ResetThreads() {}
int StartThread(ThreadBody) {
    Fault("StartThread: further kernel threads are not available in the WebAssembly build");
    return 0;
}
bool ThreadFinished(int) {
    return true;
}
bool RunUntilThreadsFinished(vclock::Time) {
    return true;
}

} // namespace km

#else

#include <ucontext.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KM_THREADS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KM_THREADS_ASAN)
#define KM_THREADS_ASAN 1
#endif
#ifdef KM_THREADS_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KM_THREADS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KM_THREADS_TSAN)
#define KM_THREADS_TSAN 1
#endif
#ifdef KM_THREADS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace km {

struct KernelThread {
    int Id = 0;
    std::uint64_t ThreadId = 0; // the "thread" a mutex records as its owner
    ThreadBody Body;
    std::unique_ptr<char[]> Stack;
    std::size_t StackSize = 0;
    ucontext_t Context{};
    bool Started = false;
    bool Finished = false;
    // The wait it is in: over when Ready() holds (it then took the object) or the clock passes
    // Deadline.
    bool Waiting = false;
    std::function<bool()> Ready;
    vclock::Time Deadline = 0;
    vclock::EventId WakeEvent = 0;
    bool Satisfied = false;
    KIRQL Irql = PASSIVE_LEVEL;
    void* FakeStack = nullptr;
    void* TsanFiber = nullptr;
};

namespace {

constexpr std::size_t kThreadStackSize = 4 * 1024 * 1024;

std::vector<std::unique_ptr<KernelThread>>& Threads() {
    static std::vector<std::unique_ptr<KernelThread>> threads;
    return threads;
}

KernelThread* g_current = nullptr; // null: the machine's own stack
ucontext_t g_machineContext;
const void* g_machineStackBottom = nullptr;
std::size_t g_machineStackSize = 0;
int g_nextId = 1;

void StartSwitch(void** fakeStack, const void* bottom, std::size_t size) {
#ifdef KM_THREADS_ASAN
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#else
    (void)fakeStack;
    (void)bottom;
    (void)size;
#endif
}

void FinishSwitch(void* fakeStack, const void** bottomOld, std::size_t* sizeOld) {
#ifdef KM_THREADS_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, bottomOld, sizeOld);
#else
    (void)fakeStack;
    (void)bottomOld;
    (void)sizeOld;
#endif
}

// The thread sanitizer follows switches between stacks it has been told about.
void* TsanCurrent() {
#ifdef KM_THREADS_TSAN
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

void TsanSwitch(void* fiber) {
#ifdef KM_THREADS_TSAN
    __tsan_switch_to_fiber(fiber, 0);
#else
    (void)fiber;
#endif
}

void* g_machineTsanFiber = nullptr;

void ThreadEntry() {
    FinishSwitch(nullptr, &g_machineStackBottom, &g_machineStackSize);
    KernelThread* t = g_current;
    t->Body();
    t->Body = nullptr; // what the body captured goes while its stack still exists
    t->Finished = true;
    if (M().Irql != PASSIVE_LEVEL) {
        Fault("a kernel thread ended at IRQL " + std::to_string(M().Irql) + " instead of PASSIVE_LEVEL");
    }
    StartSwitch(nullptr, g_machineStackBottom, g_machineStackSize); // this stack is done with
    TsanSwitch(g_machineTsanFiber);
    swapcontext(&t->Context, &g_machineContext);
}

// Gives the processor to `t` until it waits or ends. Runs on the machine's own stack.
void Resume(KernelThread* t) {
    Machine& m = MachineOutOfLine();
    const KIRQL irql = m.Irql;
    const KIRQL floor = m.Floor;
    const std::uint64_t thread = m.Thread;
    const bool workItemRunning = m.WorkItemRunning;
    m.Irql = t->Irql;
    m.Floor = PASSIVE_LEVEL;
    m.Thread = t->ThreadId;
    m.WorkItemRunning = false;
    g_current = t;
    if (!t->Started) {
        t->Started = true;
        getcontext(&t->Context);
        t->Context.uc_stack.ss_sp = t->Stack.get();
        t->Context.uc_stack.ss_size = t->StackSize;
        t->Context.uc_link = nullptr;
        makecontext(&t->Context, ThreadEntry, 0);
#ifdef KM_THREADS_TSAN
        t->TsanFiber = __tsan_create_fiber(0);
#endif
    }
    void* fake = nullptr;
    g_machineTsanFiber = TsanCurrent();
    StartSwitch(&fake, t->Stack.get(), t->StackSize);
    TsanSwitch(t->TsanFiber);
    swapcontext(&g_machineContext, &t->Context);
    FinishSwitch(fake, nullptr, nullptr);
    g_current = nullptr;
    t->Irql = m.Irql;
    m.Irql = irql;
    m.Floor = floor;
    m.Thread = thread;
    m.WorkItemRunning = workItemRunning;
    if (t->Finished) {
        t->Stack.reset();
#ifdef KM_THREADS_TSAN
        if (t->TsanFiber != nullptr) {
            __tsan_destroy_fiber(t->TsanFiber);
            t->TsanFiber = nullptr;
        }
#endif
    }
}

bool ThreadsMayRun() {
    Machine& m = M();
    return g_current == nullptr && m.Irql == PASSIVE_LEVEL && m.DpcDepth == 0 && m.IsrDepth == 0 &&
           m.StallDepth == 0;
}

} // namespace

bool InKernelThread() {
    return g_current != nullptr;
}

bool KernelThreadAlive(std::uint64_t threadId) {
    for (const auto& t : Threads()) {
        if (t->ThreadId == threadId && !t->Finished) {
            return true;
        }
    }
    return false;
}

bool WaitInKernelThread(const std::function<bool()>& ready, vclock::Time deadline) {
    KernelThread* t = g_current;
    if (ready && ready()) {
        return true;
    }
    t->Waiting = true;
    t->Ready = ready;
    t->Deadline = deadline;
    t->Satisfied = false;
    t->WakeEvent = deadline == UINT64_MAX ? 0
                                          : vclock::At(
                                                deadline, [] {}, "kernel thread wait ends");
    StartSwitch(&t->FakeStack, g_machineStackBottom, g_machineStackSize);
    TsanSwitch(g_machineTsanFiber);
    swapcontext(&t->Context, &g_machineContext);
    FinishSwitch(t->FakeStack, &g_machineStackBottom, &g_machineStackSize);
    if (t->WakeEvent != 0) {
        vclock::Cancel(t->WakeEvent);
        t->WakeEvent = 0;
    }
    t->Ready = nullptr;
    return t->Satisfied;
}

void RunReadyThreads() {
    if (Threads().empty()) {
        return;
    }
    for (;;) {
        if (!ThreadsMayRun()) {
            return;
        }
        KernelThread* next = nullptr;
        for (const auto& t : Threads()) {
            if (t->Finished) {
                continue;
            }
            if (!t->Started) {
                next = t.get();
                break;
            }
            if (!t->Waiting) {
                continue;
            }
            if (t->Ready && t->Ready()) {
                t->Satisfied = true;
            } else if (vclock::Now() < t->Deadline) {
                continue;
            }
            t->Waiting = false;
            next = t.get();
            break;
        }
        if (next == nullptr) {
            return;
        }
        Resume(next);
    }
}

void ResetThreads() {
    for (const auto& t : Threads()) {
        if (t->Started && !t->Finished) {
            Fault("the machine was reset while kernel thread " + std::to_string(t->Id) +
                  " was still waiting");
        }
#ifdef KM_THREADS_TSAN
        if (t->TsanFiber != nullptr) {
            __tsan_destroy_fiber(t->TsanFiber);
        }
#endif
    }
    Threads().clear();
    g_current = nullptr;
    MachineOutOfLine().KernelThreadsExist = false;
}

int StartThread(ThreadBody body) {
    Guard g(M().Lock);
    Machine& m = M();
    auto t = std::make_unique<KernelThread>();
    t->Id = g_nextId++;
    t->ThreadId = m.NextThread++;
    t->Body = std::move(body);
    t->StackSize = kThreadStackSize;
    t->Stack.reset(new char[kThreadStackSize]);
    const int id = t->Id;
    Threads().push_back(std::move(t));
    m.KernelThreadsExist = true;
    return id;
}

bool ThreadFinished(int id) {
    Guard g(M().Lock);
    for (const auto& t : Threads()) {
        if (t->Id == id) {
            return t->Finished;
        }
    }
    return true;
}

bool RunUntilThreadsFinished(vclock::Time limit) {
    Guard g(M().Lock);
    auto allDone = [] {
        for (const auto& t : Threads()) {
            if (!t->Finished) {
                return false;
            }
        }
        return true;
    };
    return RunUntilSatisfied(allDone, vclock::Now() + limit);
}

} // namespace km

#endif // __EMSCRIPTEN__
