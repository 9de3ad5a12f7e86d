/*
 * Builds and tears down a simulated user session and keeps one process-wide default session. The
 * constructor wires the services in dependency order: the scheduler, the object space on it, sync
 * over the objects, then messages over the scheduler and window list. The destructor stops the
 * scheduler's threads first and then frees the services in reverse. The default session lives in a
 * function-local static slot guarded by its own mutex.
 */
#include "platform/host/host_user_desktop.h"

#include "platform/host/host_default.h"
#include "platform/kernel/km_sim.h"

#include <mutex>

namespace host {

UserDesktop::UserDesktop(SchedulerMode mode, HostDesktop* windows, Identity self) {
    // With no window list supplied, the session owns one. Otherwise windows_ points at the
    // caller's list, which must outlive this session because HostMessages is built over it.
    if (windows == nullptr) {
        ownWindows_ = std::make_unique<HostDesktop>();
        windows = ownWindows_.get();
    }
    windows_ = windows;
    scheduler_ = std::make_unique<host::Scheduler>(mode);
    objects_ = std::make_unique<ObjectSpace>(*scheduler_);
    // The process id is read before self is moved into HostSync, since a moved-from Identity
    // cannot be relied on.
    const std::uint32_t processId = self.ProcessId;
    sync_ = std::make_unique<HostSync>(*objects_, std::move(self));
    messages_ = std::make_unique<HostMessages>(*scheduler_, *windows_, processId);
}

UserDesktop::~UserDesktop() {
    // Threads first: they may still be inside any of the services below.
    scheduler_->Shutdown();
    // Services are freed in reverse order of construction, because each later one was built over
    // an earlier one.
    messages_.reset();
    sync_.reset();
    objects_.reset();
    scheduler_.reset();
}

std::unique_ptr<HostSync> UserDesktop::OpenProcess(Identity identity) {
    return std::make_unique<HostSync>(*objects_, std::move(identity));
}

namespace {
std::unique_ptr<UserDesktop>& DefaultSlot() {
    // What the session uses is made first, so that it is destroyed after the session at exit.
    DefaultDesktop();
    km::MachineLock();
    static std::unique_ptr<UserDesktop> slot;
    return slot;
}

std::mutex& SlotMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

UserDesktop& DefaultUserDesktop() {
    // The separate mutex makes concurrent first calls build only one session.
    std::lock_guard<std::mutex> lock(SlotMutex());
    std::unique_ptr<UserDesktop>& slot = DefaultSlot();
    if (!slot) {
        slot = std::make_unique<UserDesktop>(SchedulerMode::Deterministic, &DefaultDesktop());
    }
    return *slot;
}

void ResetDefaultUserDesktop() {
    std::lock_guard<std::mutex> lock(SlotMutex());
    std::unique_ptr<UserDesktop>& slot = DefaultSlot();
    // The old session, with its threads, is destroyed before the new one is built, so two
    // schedulers never run at once.
    slot.reset();
    slot = std::make_unique<UserDesktop>(SchedulerMode::Deterministic, &DefaultDesktop());
}

} // namespace host
