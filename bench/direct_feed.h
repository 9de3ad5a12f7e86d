// A powered-on notebook whose filter is fed aux bytes directly, for the benchmarks, the fuzz targets
// and the robustness test.
//
// The simulated controller moves one byte per byte time and records every byte on the wire, which
// is right for scenarios and far too slow (and too hungry) for millions of bytes. DirectFeed keeps
// the rest of the stack real: each byte goes to the interrupt hook the port driver holds, at the
// port's interrupt level and with a MouseState and reset sub-state as the port driver's ISR passes
// them; lowering the level afterwards runs the port driver's DPC, which calls the filter's service
// callback, the model's handler and the class driver, exactly as after a real interrupt. Timers,
// DPCs and the work item run when Run() advances the virtual clock; the pad model stays attached
// and answers the driver's own commands (re-initialisation after a reset marker) over the wire.
//
// The class driver's reports go to a sink installed here instead of the notebook's timeline, so a
// long run keeps constant memory; ReportsSeen() and the button-flag check count them.
//
// State lives from construction to destruction; the kernel stand-in must be fresh (km::ResetMachine)
// before construction and is left to the caller afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/device_context.h"
#include "platform/kernel/km_sim.h"
#include "sim/notebook/notebook.h"
#include "sim/pad/pad.h"

namespace drive {

// The button flags a mouse report may carry: left, right and middle, down and up.
constexpr USHORT kKnownButtonFlags = 0x003F;

class DirectFeed {
public:
    // Builds the notebook, powers it on and runs it for settle (3 s: the pad is identified and in
    // absolute mode; 0: the port driver has just started resetting the device).
    explicit DirectFeed(const sim::NotebookConfig& config, vclock::Time settle = 3 * vclock::kSecond);
    ~DirectFeed();
    DirectFeed(const DirectFeed&) = delete;
    DirectFeed& operator=(const DirectFeed&) = delete;

    sim::Notebook& Notebook() { return *notebook_; }
    DeviceContext* Context() const { return context_; }
    // True when the hook is installed and the filter's context exists.
    bool Ready() const { return hook_ != nullptr && context_ != nullptr; }

    // Bytes through the interrupt hook, one interrupt each (the DPCs a byte queued run when its
    // interrupt ends).
    void Byte(std::uint8_t b) { Bytes(&b, 1); }
    void Bytes(const std::uint8_t* bytes, std::size_t count);
    void Bytes(const std::vector<std::uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }
    // Advances the virtual clock: timers fire, queued work runs.
    void Run(vclock::Time duration) { km::RunFor(duration); }

    // Reports the class driver received through the sink, and those whose button flags were outside
    // kKnownButtonFlags.
    std::uint64_t ReportsSeen() const { return reports_; }
    std::uint64_t BadButtonReports() const { return badButtons_; }
    const MOUSE_INPUT_DATA& LastReport() const { return last_; }
    // Called for every report after the counting (null: none). A plain function and its context,
    // so that the tally costs a direct call.
    using ReportObserver = void (*)(void* context, const MOUSE_INPUT_DATA& data);
    void OnReport(ReportObserver observer, void* context) {
        observer_ = observer;
        observerContext_ = context;
    }

    // The ring, capture and port byte indexes are all inside their arrays.
    bool IndexesInRange() const;

private:
    static void HookByte(void* feed, UCHAR byte);

    std::unique_ptr<sim::Notebook> notebook_;
    DeviceContext* context_ = nullptr;
    PI8042_MOUSE_ISR hook_ = nullptr;
    PVOID hookContext_ = nullptr;
    MOUSE_STATE mouseState_ = MouseIdle;
    MOUSE_RESET_SUBSTATE resetSubState_ = ExpectingReset;
    MOUSE_INPUT_DATA input_{};
    OUTPUT_PACKET output_{};
    std::function<void(const MOUSE_INPUT_DATA&)> sink_;
    ReportObserver observer_ = nullptr;
    void* observerContext_ = nullptr;
    std::uint64_t reports_ = 0;
    std::uint64_t badButtons_ = 0;
    MOUSE_INPUT_DATA last_{};
};

// Creates the named events of all three groups from user mode, opens them in the driver and switches
// them on, as the control center and the command library do at start-up.
void OpenAllEventGroups(DeviceContext* context);

// Every aux byte of `packets`, concatenated.
std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& packets);

// The model codes whose notebook the tools use for each packet kind.
constexpr std::uint8_t kSixByteModel = 0x70;
constexpr std::uint8_t kFourByteModel = 0x20;

} // namespace drive
