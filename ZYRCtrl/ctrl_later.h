// The control center's calls into its parts that are not built yet: the tray icon, the gesture
// cursor window, the light timer and the settings applet's page signal.
//
// The workers and the refresh procedures call these at the points where the tray, cursor and light
// code will act. Until that code exists, RecordedLaterParts keeps each call (in order, with its
// arguments) so tests and the simulator can see that and when the call was made. Calls come from
// the UI thread and from workers at once; the recorder serialises them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zyrctrl {

// SetTrayState operations.
constexpr int kTrayAdd = 0;
constexpr int kTrayDelete = 1;
// Tray states the control center itself shows.
constexpr std::int32_t kTrayStateNone = 0;
constexpr std::int32_t kTrayStateError = 2;

class LaterParts {
public:
    virtual ~LaterParts() = default;
    virtual void SetTrayState(std::int32_t state, int operation) = 0;
    virtual void ApplyIconType(std::int32_t iconType) = 0;
    // The tray mode ApplyIconType chose; 1 is the dynamic mode that shows the Solvane state.
    virtual int TrayMode() = 0;
    virtual void ShowGestureCursor(int cursor) = 0;
    virtual void HideGestureCursor() = 0;
    virtual void RestartLightTimer(std::uint32_t milliseconds) = 0;
    virtual void SignalUIPage(int page) = 0;
};

struct LaterCall {
    std::string Name; // "SetTrayState", ...
    std::int32_t A = 0;
    std::int32_t B = 0;
    std::string Text() const; // "SetTrayState(2, add)"
};

class RecordedLaterParts final : public LaterParts {
public:
    void SetTrayState(std::int32_t state, int operation) override;
    void ApplyIconType(std::int32_t iconType) override;
    int TrayMode() override;
    void ShowGestureCursor(int cursor) override;
    void HideGestureCursor() override;
    void RestartLightTimer(std::uint32_t milliseconds) override;
    void SignalUIPage(int page) override;

    // Until the tray code exists the mode is what the test or simulator sets (dynamic by default).
    void SetTrayMode(int mode);
    std::vector<LaterCall> Calls() const;
    void Clear();
    // Called for each call as it is made, outside the lock.
    void SetObserver(std::function<void(const LaterCall&)> observer);

private:
    void Add(LaterCall call);

    mutable std::mutex mutex_;
    std::vector<LaterCall> calls_;
    int trayMode_ = 1;
    std::function<void(const LaterCall&)> observer_;
};

} // namespace zyrctrl
