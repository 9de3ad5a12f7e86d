// The Windows drivers around the filter on the PS/2 mouse stack, as small WDM drivers that run in
// the kernel stand-in:
//
//   bus driver    reports the PDO of the PS/2 pointing device and completes Plug and Play and power
//                 requests that reach it;
//   port driver   the i8042 port driver's mouse side: connect and hook requests, the interrupt
//                 service routine with its reset sub-states and 3-byte packet state machine, the
//                 packet queue and the DPC that hands batches to the connected service callback;
//   class driver  the mouse class driver: attaches on top, connects its service callback and
//                 records every MOUSE_INPUT_DATA it receives.
//
// They talk to each other only through IRPs and the records of the hook and connect interfaces, as
// the real drivers do. The accessors below are for the notebook and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/kernel/km_sim.h"

namespace sim::stack {

// ---- Bus driver -------------------------------------------------------------------------------
NTSTATUS BusDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
// Creates the PDO of the pointing device (as bus enumeration would).
PDEVICE_OBJECT BusCreatePdo(PDRIVER_OBJECT busDriver);

// ---- Port driver ------------------------------------------------------------------------------
NTSTATUS PortDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
// Its AddDevice (DriverExtension->AddDevice) creates the FDO and attaches it to the PDO.

constexpr int kPortQueueSize = 256;  // records the port driver can hold for its DPC
constexpr int kPortTraceSize = 4096; // ISR calls remembered for inspection
constexpr KIRQL kPortInterruptIrql = 8;

// One call of the port driver's interrupt service routine that found an auxiliary byte.
struct PortIsrRecord {
    vclock::Time time;
    UCHAR status;  // controller status read first
    UCHAR byteIn;  // byte read from the data port
    UCHAR byteOut; // byte after the hook (the hook may replace it)
    BOOLEAN hookCalled;
    BOOLEAN hookResult;
    BOOLEAN continueProcessing; // as the hook left it (FALSE when no hook ran)
    BOOLEAN processed;          // the port driver's own state machine handled the byte
    MOUSE_STATE stateBefore;
    MOUSE_RESET_SUBSTATE subStateBefore;
    MOUSE_STATE stateAfter;
    MOUSE_RESET_SUBSTATE subStateAfter;
};

struct PortStats {
    std::uint64_t isrCalls; // aux bytes seen
    std::uint64_t hookCalls;
    std::uint64_t resetsStarted;   // 0xFF sent to the mouse
    std::uint64_t resetsCompleted; // enable acknowledged: MouseIdle
    std::uint64_t resetsAbandoned; // too many resends or refusals
    std::uint64_t resetsDetected;  // AA 00 from the mouse while running
    std::uint64_t packetsBuilt;    // 3-byte packets the port driver decoded itself
    std::uint64_t recordsQueued;   // QueueMousePacket calls that stored a record
    std::uint64_t recordsDropped;  // queue full
    std::uint64_t callbackCalls;   // calls of the connected service callback
    std::uint64_t writeTimeouts;   // controller input buffer never emptied
    std::uint64_t bytesToMouse;    // bytes written to the mouse (0xD4 + byte)
    std::uint64_t keyboardBytes;   // bytes the keyboard side took for the keyboard class driver
};

// The port driver's view of one FDO; valid while the FDO exists.
struct PortView {
    bool connected;
    CONNECT_DATA connect;           // as received with IOCTL_INTERNAL_MOUSE_CONNECT
    bool hooked;                    // the hook request came back
    INTERNAL_I8042_HOOK_MOUSE hook; // as it came back from the stack
    NTSTATUS hookStatus;
    bool started;
    bool interruptConnected;
    PKINTERRUPT interrupt;
    MOUSE_STATE mouseState;
    MOUSE_RESET_SUBSTATE resetSubState;
    UCHAR deviceId; // reply to the port driver's own 0xF2
    DEVICE_POWER_STATE powerState;
    PortStats stats;
};

bool IsPortDevice(PDEVICE_OBJECT device);
PortView PortState(PDEVICE_OBJECT fdo);
PKINTERRUPT PortInterrupt(PDEVICE_OBJECT fdo); // null before START and after REMOVE
// The keyboard side: its interrupt (connected with the mouse's, at the same level, so that a
// synchronise routine on the mouse interrupt keeps both service routines out) and the bytes its
// service routine took for the keyboard class driver, in order (the first kPortKeyboardLogSize).
constexpr int kPortKeyboardLogSize = 1024;
PKINTERRUPT PortKeyboardInterrupt(PDEVICE_OBJECT fdo);
std::vector<UCHAR> PortKeyboardBytes(PDEVICE_OBJECT fdo);
void PortSetRecordsPerBatch(PDEVICE_OBJECT fdo, int records);
// ISR calls in order; the oldest are overwritten after kPortTraceSize calls.
int PortTraceCount(PDEVICE_OBJECT fdo);                          // calls recorded in total
const PortIsrRecord* PortTraceAt(PDEVICE_OBJECT fdo, int index); // index < count, recent ones only

// ---- Class driver -----------------------------------------------------------------------------
NTSTATUS ClassDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

using ClassSink = std::function<void(const MOUSE_INPUT_DATA&)>;

// Its AddDevice (DriverExtension->AddDevice) attaches to the top of the PDO's stack and sends
// IOCTL_INTERNAL_MOUSE_CONNECT down with its device and service callback.
bool IsClassDevice(PDEVICE_OBJECT device);
NTSTATUS ClassConnectStatus(PDEVICE_OBJECT classDevice);
// Where the service callback delivers records (one call per record). The sink must outlive the
// device or be cleared.
void ClassSetSink(PDEVICE_OBJECT classDevice, ClassSink* sink);
// The class driver's service callback, for tests that call it the way the port driver does.
VOID ClassServiceCallback(PVOID classDevice, PVOID start, PVOID end, PVOID consumed);

} // namespace sim::stack
