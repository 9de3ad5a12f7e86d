// The simulated notebook: keyboard controller, pointing device on the auxiliary port, the i8042
// port driver below the filter, the mouse class driver above it, and the Plug and Play and power
// manager that builds the stack. The filter is the real driver (DriverEntry of driver/), loaded into
// the kernel stand-in exactly as Windows loads it.
//
// Stack, bottom to top: PDO (bus) <- port driver FDO <- filter (ZYR) <- mouse class driver.
//
// The kernel stand-in is one machine per process: one Notebook at a time, created after
// km::ResetMachine() and destroyed before the next reset. The notebook owns the controller and the
// device; the drivers' objects belong to the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/i8042/i8042.h"
#include "sim/pad/pad.h"

namespace sim {

struct NotebookConfig {
    PadIdentity pad = IdentityForModel(0x50); // ignored when plainMouse is set
    PadQuirk quirk = PadQuirk::None;
    bool plainMouse = false;
    bool loadFilter = true;  // false: the stack without the package's filter
    int recordsPerBatch = 1; // records the port driver's DPC hands to the class callback at most
};

// One report the class driver received, with its virtual time.
struct ClassReport {
    vclock::Time time;
    MOUSE_INPUT_DATA data;
};

// One line of the notebook's timeline: everything observable, in virtual-time order.
struct TimelineEntry {
    vclock::Time time;
    std::string kind; // "aux-in" (bytes to the host), "aux-out" (bytes to the device), "report",
                      // "event" (named event set), "pnp", "power", "note"
    std::string text; // human-readable detail
    // aux-in / aux-out: the bytes of one burst (bytes in one direction, each at most 2 ms after the
    // one before); `time` is the first byte's.
    std::vector<std::uint8_t> bytes;
    MOUSE_INPUT_DATA report{}; // "report": the record the class driver received
    // Kinds recorded from outside the stack (e.g. "registry", "check"): further members of the
    // entry's JSON object, already rendered ("\"op\":\"set\",\"key\":...") or empty.
    std::string fieldsJson;
    // How many entries of the run this one stands for: 1, except in the summary a picture keeps of
    // a long run, which merges like neighbours (their count summed; a report's motion summed; a
    // burst keeps its first bytes).
    std::uint32_t count = 1;
};

// Receives every timeline entry once, in timeline order, as the run goes.
using TimelineSink = std::function<void(const TimelineEntry&)>;

// "dx=+3 dy=-2 buttons=L-down" for a class report.
std::string FormatReport(const MOUSE_INPUT_DATA& data);

class Notebook {
public:
    explicit Notebook(NotebookConfig config = {});
    ~Notebook();
    Notebook(const Notebook&) = delete;
    Notebook& operator=(const Notebook&) = delete;

    // Plug and Play: creates the PDO, loads the port driver, the filter and the class driver,
    // calls AddDevice bottom to top, the class driver connects, the port driver hooks, START_DEVICE
    // goes down the stack; the port driver then resets the mouse. Runs the machine for `settle`
    // so that the filter's initialisation completes.
    void PowerOn(vclock::Time settle = 3 * vclock::kSecond);
    void Run(vclock::Time duration);

    void SetDevicePower(DEVICE_POWER_STATE state);          // IRP_MN_SET_POWER to the top of the stack
    void Resume(vclock::Time settle = 3 * vclock::kSecond); // D0 after D3 and the port driver's reset
    void SurpriseRemove();
    void Remove();
    // After a driver change on the device: the stack above the PDO is removed and built again, with
    // the filter or without it, and runs for `settle`.
    void RestartStack(bool loadFilter, vclock::Time settle = 3 * vclock::kSecond);
    bool FilterConfigured() const; // whether the stack is built with the filter

    I8042& Controller();
    PadFirmware* Pad();  // null for a plain mouse
    PlainMouse* Mouse(); // null for a touchpad
    PDEVICE_OBJECT Pdo();
    PDEVICE_OBJECT PortDevice();
    PDEVICE_OBJECT FilterDevice(); // null when the filter is not loaded or removed
    PDEVICE_OBJECT ClassDevice();
    PDRIVER_OBJECT FilterDriver();
    bool PoweredOn() const;
    bool Removed() const;

    // Streaming: every entry goes to each sink added here as it is recorded, with the wire's bursts
    // formed as they happen. A burst goes out once it has ended (a byte the other way, a gap of
    // more than 2 ms, its sixteenth byte, or FlushTimeline), followed by what was recorded while it
    // was open; the order is that of Timeline(), ties within one instant aside.
    void AddTimelineSink(TimelineSink sink);
    // Hands out the burst still open and what waits behind it (at the end of a run, before a look).
    void FlushTimeline();
    // Every entry but the wire's at once, in the order recorded (what Entries() keeps).
    void AddEntrySink(TimelineSink sink);
    // Every byte on the aux wire at once, as the controller moves it.
    void AddWireSink(std::function<void(const I8042::WireByte&)> sink);
    // False: the notebook keeps no history (Timeline, Entries, ClassReports and the controller's
    // wire and port accesses stop growing); the sinks then see everything and memory stays flat
    // however long the run. Set before the run starts.
    void KeepHistory(bool keep);

    const std::vector<ClassReport>& ClassReports() const;
    const std::vector<TimelineEntry>& Timeline() const;
    // Everything but the aux wire, in the order it was recorded (append-only: an index into it stays
    // valid, which is how a reader finds what happened since it last looked). The wire is
    // Controller().Wire().
    const std::vector<TimelineEntry>& Entries() const;
    void Note(const std::string& text);
    // Called after each named event the driver sets, with its short name (the control center's
    // workers wake on these); empty to stop.
    void OnEventSet(std::function<void(const std::string& name)> hook);
    // An entry of a kind the notebook does not produce itself (the registry, user-mode checks), at
    // the current virtual time.
    void Record(const std::string& kind, const std::string& text, const std::string& fieldsJson = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
