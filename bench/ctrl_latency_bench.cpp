// From the driver's KeSetEvent to the hook library's ProcessMessage: the control center's path for a
// gesture (zoom in: GestureWorker asks the command library for the action and hands it on) and for
// a scroll finish (ScrollWorker hands on the collected step), each through ApiWorker.
//
// Real threads on the real clock: the user session runs free (host_scheduler.h), the control
// center's UI thread and six workers run at once with this thread, which plays the driver: it sets
// the kernel event as the driver's DPC does and waits until the hook library has seen the call. The
// command library is a small stand-in that makes the kernel open the events (as the driver does on
// the hand-over request) and answers the gesture lookup, so the figure is the control center's own
// path, not the settings download. Every iteration is one sample; the median and the 99th
// percentile are printed against the goals (50 us and 500 us).
//
// Each sample starts with every control-center thread back in its wait, as when a gesture follows
// the previous one after a human pause: a sample taken while ApiWorker still carries out the last
// action, or while a worker is still on its way back to its wait, would time that leftover work or
// skip the wake-up instead of the path itself. For the same reason the scroll step that the finish
// event hands on is collected before the clock starts.
//
// The end of a sample is stamped by the hook library's call observer, on ApiWorker's thread as
// ProcessMessage is entered, and the driver thread yields its processor while it waits for it: a
// driver does not spin after KeSetEvent, and on a small machine a spinning measurer takes the
// processor the workers it measures need, so the figure would partly be the measurer's.
#include "ZYRCtrl/qor_ctrl_app.h"
#include "apix/apix_host.h"
#include "apix/apix_platform.h"
#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"
#include "platform/kernel/km_sim.h"
#include "platform/kernel/wdm_host.h"
#include "shared/event_names.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Kernel references of the driver-signalled events, by group and number (as the driver keeps them).
PKEVENT g_kernelEvents[zyr::kEventGroupCount][64] = {};
std::atomic<std::uint64_t> g_calls{0};
std::atomic<std::int64_t> g_lastCallNs{0}; // steady clock, when the latest ProcessMessage was entered

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool OpenGroup(zyr::EventGroup group) {
    const auto g = static_cast<std::uint32_t>(group);
    for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
        wchar_t name[zyr::kKernelEventNameCapacity];
        zyr::BuildKernelEventName(group, n, name, zyr::kKernelEventNameCapacity);
        UNICODE_STRING unicodeName;
        RtlInitUnicodeString(&unicodeName, name);
        HANDLE handle = nullptr;
        g_kernelEvents[g][n] = IoCreateNotificationEvent(&unicodeName, &handle);
        if (g_kernelEvents[g][n] == nullptr) {
            return false;
        }
    }
    return true;
}

std::int32_t One() {
    return 1;
}
std::int32_t OneOf(std::int32_t) {
    return 1;
}
std::int32_t OpenGesture() {
    return OpenGroup(zyr::EventGroup::Gesture) ? 1 : 0;
}
std::int32_t OpenScroll() {
    return OpenGroup(zyr::EventGroup::Scroll) ? 1 : 0;
}
std::int32_t OpenSolvane() {
    return OpenGroup(zyr::EventGroup::Solvane) ? 1 : 0;
}
std::int32_t Lookup(std::int32_t* action, std::string* path, std::int32_t n) {
    *action = n == 14 ? 101 : -1;
    path->clear();
    return n;
}
std::int32_t Update(zyrcmds::MainSettings* main, zyrcmds::PadSettings*, zyrcmds::AuxSettings*,
                    zyrcmds::FavoriteList*) {
    main->DevicePort = 0;
    main->MasterEnable[0] = 1;
    return 1;
}
std::int32_t Display(zyrcmds::DisplayFlags*) {
    return 1;
}
std::int32_t Ignore(zyrcmds::HidIgnoreList*) {
    return 1;
}
std::int32_t Window(ports::WindowHandle) {
    return 1;
}

std::uint32_t UiThread(void* parameter) {
    return static_cast<std::uint32_t>(static_cast<zyrctrl::CQorCtrlApp*>(parameter)->InitInstance());
}

struct Session {
    host::HostDesktop windows;
    host::UserDesktop desktop{host::SchedulerMode::Free, &windows};
    host::HostInput input;
    std::unique_ptr<zyrctrl::CQorCtrlApp> app;
    bool ready = false;

    Session() {
        host::HostModules& modules = desktop.Modules();
        modules.Install("ZYRCmds.dll", {{"DispatchCreate", host::Export(&One)},
                                        {"CreateZYRGestureEventToKernel", host::Export(&OpenGesture)},
                                        {"CreateZYRScrollEventToKernel", host::Export(&OpenScroll)},
                                        {"CreateZYRSolvaneEventToKernel", host::Export(&OpenSolvane)},
                                        {"GetZYRGestureEventData", host::Export(&Lookup)},
                                        {"UpdateRegistry", host::Export(&Update)},
                                        {"GetKBCData", host::Export(&One)},
                                        {"WriteMainRegistry", host::Export(&One)},
                                        {"GetDebugData", host::Export(&One)},
                                        {"GetUIDisplay", host::Export(&Display)},
                                        {"SetOsVersion", host::Export(&OneOf)},
                                        {"NotifyEnable", host::Export(&OneOf)},
                                        {"GetHIDMouseIgnore", host::Export(&Ignore)}});
        modules.Install("ZYRFavorite.dll", {{"SetFavoriteHWnd", host::Export(&Window)},
                                            {"FavoriteShow", host::Export(&One)},
                                            {"FavoriteSetting", host::Export(&One)}});
        zyrapix::InstallZyrApixLibrary(modules);
        zyrapix::LoadLibraryOn({&input, &windows, &desktop.Messages()});
        zyrapix::SetCallObserver([](const zyrapix::ReceivedCall& call) {
            if (call.kind == zyrapix::ReceivedCall::Kind::ProcessMessage) {
                g_lastCallNs.store(NowNs(), std::memory_order_relaxed);
                g_calls.fetch_add(1, std::memory_order_release);
            }
        });
        zyrctrl::Platform platform;
        platform.Sync = &desktop.Sync();
        platform.Modules = &desktop.Modules();
        platform.Messages = &desktop.Messages();
        platform.System = &desktop.System();
        platform.Input = &input;
        app = std::make_unique<zyrctrl::CQorCtrlApp>(platform);
        desktop.Sync().CreateThread(&UiThread, app.get(), 0, nullptr);
        zyrctrl::CtrlState& state = app->State();
        ready = desktop.Scheduler().RunUntilTrue(
            [&state] {
                int running = 0;
                for (const auto& flag : state.WorkerRunning) {
                    running += flag.load();
                }
                return running == 6;
            },
            desktop.Scheduler().Now() + 5 * vclock::kSecond);
        // Let the workers reach their waits.
        desktop.Scheduler().RunFor(50 * vclock::kMillisecond);
    }

    ~Session() {
        desktop.Scheduler().Shutdown();
        zyrapix::SetCallObserver(nullptr);
        zyrapix::UnloadLibrary();
    }
};

// Waits (untimed) until every control-center thread is blocked in its wait again.
void Settle(Session& session) {
    session.desktop.Scheduler().RunUntilIdle();
}

// One sample: set `kernelEvent` and wait for the next ProcessMessage.
double Sample(Session& session, PKEVENT kernelEvent) {
    Settle(session);
    const std::uint64_t before = g_calls.load(std::memory_order_acquire);
    const Clock::time_point start = Clock::now();
    const std::int64_t startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    KeSetEvent(kernelEvent, 0, FALSE);
    const Clock::time_point limit = start + std::chrono::seconds(2);
    while (g_calls.load(std::memory_order_acquire) == before) {
        if (Clock::now() > limit) {
            return -1.0;
        }
        std::this_thread::yield();
    }
    return static_cast<double>(g_lastCallNs.load(std::memory_order_relaxed) - startNs) * 1e-9;
}

void Report(benchmark::State& state, std::vector<double>& samples, const char* what) {
    if (samples.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2] * 1e6;
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e6;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    std::printf(
        "%s: KeSetEvent to ProcessMessage over %zu samples: median %.1f us (goal 50), 99th percentile "
        "%.1f us (goal 500)\n",
        what, samples.size(), median, p99);
}

void BM_CtrlGestureToProcessMessage(benchmark::State& state) {
    km::ResetMachine();
    Session session;
    if (!session.ready) {
        state.SkipWithError("the control center did not start");
        return;
    }
    PKEVENT zoomIn = g_kernelEvents[static_cast<int>(zyr::EventGroup::Gesture)][zyr::ZYRGesture_Zoom_In];
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = Sample(session, zoomIn);
        if (seconds < 0) {
            state.SkipWithError("the action did not arrive");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    Report(state, samples, "gesture (zoom in)");
}

void BM_CtrlScrollFinishToProcessMessage(benchmark::State& state) {
    km::ResetMachine();
    Session session;
    if (!session.ready) {
        state.SkipWithError("the control center did not start");
        return;
    }
    const int scroll = static_cast<int>(zyr::EventGroup::Scroll);
    PKEVENT step = g_kernelEvents[scroll][1];
    PKEVENT finish = g_kernelEvents[scroll][61];
    std::vector<double> samples;
    for (auto _ : state) {
        KeSetEvent(step, 0, FALSE); // the collected step; the finish hands it on
        const double seconds = Sample(session, finish);
        if (seconds < 0) {
            state.SkipWithError("the action did not arrive");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    Report(state, samples, "scroll finish");
}

} // namespace

BENCHMARK(BM_CtrlGestureToProcessMessage)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CtrlScrollFinishToProcessMessage)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
