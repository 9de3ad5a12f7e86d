// The simulated machine's system facts behind the system port: the Windows version, the user's UI
// language and the active console session, settable by tests and the simulator.
#pragma once

#include "platform/ports/system.h"

#include <cstdint>
#include <mutex>

namespace host {

class HostSystem final : public ports::System {
public:
    // ---- The port ----
    std::int32_t GetVersionExA(ports::OsVersionInfoA* info) override;
    std::uint16_t GetUserDefaultUILanguage() override;
    std::uint32_t WTSGetActiveConsoleSessionId() override;

    // ---- Facts (defaults: Windows 6.1 build 7601, US English, console session 1) ----
    void SetVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build = 0);
    // The next GetVersionExA calls fail (as a failed query does).
    void FailVersionQuery(bool fail);
    void SetUiLanguage(std::uint16_t language);
    // ports::kNoConsoleSession while the console is between sessions.
    void SetActiveConsoleSession(std::uint32_t session);

private:
    std::mutex mutex_;
    std::uint32_t major_ = 6;
    std::uint32_t minor_ = 1;
    std::uint32_t build_ = 7601;
    bool failVersion_ = false;
    std::uint16_t language_ = 0x0409; // US English
    std::uint32_t session_ = 1;
};

} // namespace host
