// One simulated user session: the scheduler of package threads with the session's named objects,
// the ports package code runs on (sync, messages, modules, system facts) for its own process, and
// the window list they share with the windows port.
//
// The package libraries take their ports from DefaultUserDesktop() unless a test hands them others.
// A test that starts package threads on the default desktop ends them with ResetDefaultUserDesktop()
// (or Scheduler().Shutdown()) before it ends.
//
// Typical use from the simulation's own thread:
//   host::UserDesktop& d = host::DefaultUserDesktop();
//   d.Modules().Install("ZYRApix.dll", {...});
//   d.Sync().CreateThread(UiThread, nullptr, 0, nullptr);  // the package's threads
//   d.RunUntilIdle();                                        // let them run until all wait
//   ... KeSetEvent in the driver, a posted message ...
//   d.RunFor(100 * vclock::kMillisecond);                    // time passes; timers fire
#pragma once

#include "platform/host/host_desktop.h"
#include "platform/host/host_messages.h"
#include "platform/host/host_modules.h"
#include "platform/host/host_scheduler.h"
#include "platform/host/host_sync.h"
#include "platform/host/host_system.h"

#include <memory>

namespace host {

class UserDesktop {
public:
    // `windows` is the window list the session's windows live in (its own when null).
    explicit UserDesktop(SchedulerMode mode = SchedulerMode::Deterministic, HostDesktop* windows = nullptr,
                         Identity self = Identity::LoggedOnUser());
    ~UserDesktop();

    host::Scheduler& Scheduler() { return *scheduler_; }
    ObjectSpace& Objects() { return *objects_; }
    HostSync& Sync() { return *sync_; }
    HostMessages& Messages() { return *messages_; }
    HostModules& Modules() { return modules_; }
    HostSystem& System() { return system_; }
    HostDesktop& Windows() { return *windows_; }

    // Another process in the same session (its own handles and identity, same named objects).
    std::unique_ptr<HostSync> OpenProcess(Identity identity);

    // Shorthands for the scheduler's driving calls.
    void RunUntilIdle() { scheduler_->RunUntilIdle(); }
    void RunFor(vclock::Time duration) { scheduler_->RunFor(duration); }
    void RunUntil(vclock::Time when) { scheduler_->RunUntil(when); }

private:
    std::unique_ptr<HostDesktop> ownWindows_;
    HostDesktop* windows_;
    std::unique_ptr<host::Scheduler> scheduler_;
    std::unique_ptr<ObjectSpace> objects_;
    std::unique_ptr<HostSync> sync_;
    std::unique_ptr<HostMessages> messages_;
    HostModules modules_;
    HostSystem system_;
};

// The process-wide session, on DefaultDesktop()'s window list, deterministic.
UserDesktop& DefaultUserDesktop();
// Ends the default session's threads and starts it afresh (new objects, queues, libraries, facts).
void ResetDefaultUserDesktop();

} // namespace host
