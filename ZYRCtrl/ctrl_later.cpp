/*
 * Records every LaterParts call as a name with two numbers, so tests and the simulator can read
 * the calls back in order or watch them live. Each record goes through Add, which stores it under
 * the mutex and then hands it to the observer. The tray mode is a stored value that only
 * SetTrayMode changes.
 */
#include "ZYRCtrl/ctrl_later.h"

namespace zyrctrl {

std::string LaterCall::Text() const {
    if (Name == "SetTrayState") {
        // Any operation other than kTrayDelete prints as "add".
        return Name + "(" + std::to_string(A) + ", " + (B == kTrayDelete ? "delete" : "add") + ")";
    }
    if (Name == "HideGestureCursor") {
        return Name + "()";
    }
    return Name + "(" + std::to_string(A) + ")";
}

void RecordedLaterParts::Add(LaterCall call) {
    // The observer is copied under the lock and called after the lock is released, so an observer
    // may itself call Calls, Clear or SetObserver without locking the non-recursive mutex twice.
    std::function<void(const LaterCall&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        observer = observer_;
    }
    if (observer) {
        observer(call);
    }
}

void RecordedLaterParts::SetTrayState(std::int32_t state, int operation) {
    Add({"SetTrayState", state, operation});
}

void RecordedLaterParts::ApplyIconType(std::int32_t iconType) {
    Add({"ApplyIconType", iconType, 0});
}

// Returns the value SetTrayMode last stored, which is 1 until then; ApplyIconType records its call
// but leaves the mode alone.
int RecordedLaterParts::TrayMode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trayMode_;
}

void RecordedLaterParts::ShowGestureCursor(int cursor) {
    Add({"ShowGestureCursor", cursor, 0});
}

void RecordedLaterParts::HideGestureCursor() {
    Add({"HideGestureCursor", 0, 0});
}

void RecordedLaterParts::RestartLightTimer(std::uint32_t milliseconds) {
    Add({"RestartLightTimer", static_cast<std::int32_t>(milliseconds), 0});
}

void RecordedLaterParts::SignalUIPage(int page) {
    Add({"SignalUIPage", page, 0});
}

void RecordedLaterParts::SetTrayMode(int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    trayMode_ = mode;
}

std::vector<LaterCall> RecordedLaterParts::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void RecordedLaterParts::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void RecordedLaterParts::SetObserver(std::function<void(const LaterCall&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

} // namespace zyrctrl
