// The filter's per-device record and the records inside it. One DeviceContext lives in the filter
// device's extension from AddDevice to removal; everything the driver keeps lives here (nothing is
// allocated after AddDevice except the work item). The control device carries a ControlContext
// that leads back to the filter. Both start with a signature so that a dispatch routine can tell
// which of the two devices a request came in on.
#pragma once

#include "driver/nt.h"
#include "driver/engine/engine_state.h"
#include "shared/command_buffer.h"
#include "shared/event_names.h"

constexpr ULONG kFilterSignature = 0x4649444F;
constexpr ULONG kControlSignature = 0x46444F21;

constexpr ULONG kPacketRingSize = 2400;
constexpr ULONG kRawCaptureSize = 2400;
constexpr ULONG kCommandLogSize = 2400;
constexpr ULONG kPortCount = 4;
constexpr ULONG kNoActivePort = 0xFFFFFFFF;
constexpr ULONG kSettingsBlockSize = zyr::kSettingsBlockSize;
constexpr ULONG kCapabilityFlagBase = zyr::kCapabilityFlagsBase;
constexpr ULONG kCapabilityFlagCount = zyr::kDisplayFlagCount;

// Sizes of the three named-event groups, from the table the command library shares.
constexpr ULONG kGestureEventCount = zyr::kGestureEventTotal;
constexpr ULONG kScrollEventCount = zyr::kScrollEventTotal;
constexpr ULONG kSolvaneEventCount = zyr::kSolvaneEventTotal;

// Device power state numbers as the power manager sends them.
constexpr ULONG kPowerD0 = 1;
constexpr ULONG kPowerD3 = 4;

// Port kinds: which assembler the interrupt hook runs for the port.
enum PortKindValue : UCHAR {
    REGULAR_MODE = 0,
    WHEEL_MOUSE = 1,
    FIVE_BUTTON_MOUSE = 2,
    ABSOLUTE_REPORT = 4,
    ABSOLUTE_REPORT_4BYTE = 5,
};

// Packet kinds in the PacketRing.
constexpr UCHAR kPacketKindRelative = 0; // 3 bytes
constexpr UCHAR kPacketKindSixByte = 4;  // 6 bytes, indexes 0 1 2 0 1 2
constexpr UCHAR kPacketKindFourByte = 5; // 4 bytes

constexpr UCHAR kModelPlainMouse = 1;

struct PacketRingEntry {
    UCHAR Data;
    UCHAR Kind;
    ULONG Index;
};

// One controller transaction: what was read from the status port before each write, what was
// written, and the reply byte.
struct CommandLogEntry {
    ULONG CommandStatus;
    ULONG CommandByte;
    ULONG DataStatus;
    ULONG DataByte;
    ULONG Zero;
    ULONG Reply;
};

struct PortDeviceInfo {
    UCHAR Present;
    ULONG ModeValue;
    UCHAR ModelCode;
    UCHAR PortKind;
    UCHAR PacketSize;
    UCHAR CapabilityFlags;
    UCHAR Query1Reply[3];
    UCHAR Query0Reply[3];
    UCHAR SignatureReply[3];
    UCHAR RegisterPlan[4];
    UCHAR RegisterWritten[4];
    UCHAR Reserved[20];
    ULONG BytePosition;
};

// A one-shot kernel timer with its own DPC; the DPC's context is the DeviceContext. On a
// multiprocessor the DPC of an expired timer can start on another processor after a cancel or a
// restart here has returned, so the slot keeps what it was last armed for: Armed is cleared by a
// cancel and by the DPC that acts, and DueTime (interrupt time, 100 ns) tells a DPC of an earlier
// arming, which runs before the current due time, from the current one.
struct TimerSlot {
    KTIMER Timer;
    KDPC Dpc;
    volatile LONG Armed;
    ULONGLONG DueTime;
};

enum TimerSlotId : ULONG {
    TapTimer = 0,
    DoubleTapTimer,
    DragLockTimer,
    TypingGuardTapsTimer,
    TypingGuardGesturesTimer,
    TypingGuardCoverTimer,
    AutoScrollTimer,
    TouchYoungTimer,
    EngineHoldTimer,
    ReinitTimer,
    TimerSlotCount
};

// Who holds the keyboard controller for an exchange with the pad (DeviceContext::ControllerOwner).
constexpr LONG kOwnerNone = 0;
constexpr LONG kOwnerDetection = 1; // the work item's initialisation and re-initialisation
constexpr LONG kOwnerLight = 2;     // the light command, in the requesting thread
constexpr LONG kOwnerEngine = 3;    // the engine's register writes, sent by the work item
constexpr LONG kOwnerRemoval = 4;   // removal: no exchange after the port driver has gone

// A register write of the engine waiting for the controller: the middle part of its sequence,
// F8 Command F8 A F8 B E6 (Command 0x11: register A = B; 0x19: the 0x19 command, A = 6, B = value).
struct DeferredPadWrite {
    UCHAR Command;
    UCHAR A;
    UCHAR B;
};
constexpr ULONG kDeferredWriteSlots = 8;

// Work the single work item runs (bits of DeviceContext::WorkRequests).
constexpr LONG kWorkInitialize = 1;
constexpr LONG kWorkReinitialize = 2;
constexpr LONG kWorkPadWrites = 4; // the engine's register writes waiting in DeferredWrites

struct DeviceContext {
    ULONG FilterSignature;
    PDEVICE_OBJECT LowerDevice;
    PDEVICE_OBJECT Pdo;
    PDEVICE_OBJECT SelfDevice;
    PDEVICE_OBJECT ControlDevice;
    PDRIVER_OBJECT DriverObject;
    ULONG CurrentPowerState;
    ULONG PreviousPowerState;
    UCHAR SurpriseRemoved;
    UCHAR Removed;
    UCHAR Started;
    CONNECT_DATA UpperConnectData;
    PVOID UpperIsrContext;
    PI8042_ISR_WRITE_PORT IsrWritePort;
    PI8042_MOUSE_ISR UpperIsrHook;
    PVOID CallContext;
    PI8042_QUEUE_PACKET QueueMousePacket;
    volatile LONG EnableCount;
    volatile LONG RawCaptureMode;
    KMUTEX CommandMutex;
    UCHAR AssemblyBytes[6];
    UCHAR SyntheticBytes[6];
    PacketRingEntry PacketRing[kPacketRingSize];
    ULONG PacketRingWrite;
    UCHAR LastPortByte[kPortCount];
    ULONG PacketRingRead;
    LONG PacketRingLastRead;
    ULONG AssemblyPhase;
    UCHAR RawCapture[kRawCaptureSize];
    volatile LONG RawCaptureWrite;
    volatile LONG RawCaptureRead;
    CommandLogEntry CommandLog[kCommandLogSize];
    ULONG CommandLogCount;
    UCHAR ControllerMode;
    UCHAR Multiplexed;
    PortDeviceInfo Ports[kPortCount];
    ULONG ActivePort;
    UCHAR CapabilityBytes[3];
    UCHAR SlicedRegisterAccess;
    UCHAR TapAllowed;
    UCHAR MotionAllowed;
    UCHAR SettingsBlock[kSettingsBlockSize];
    UCHAR DeviceReady;
    UCHAR ResetMarkerSeen;
    UCHAR ResetWatch[2];

    PKEVENT GestureEvents[kGestureEventCount];
    HANDLE GestureEventHandles[kGestureEventCount];
    UCHAR GestureEventsEnabled;
    PKEVENT ScrollEvents[kScrollEventCount];
    HANDLE ScrollEventHandles[kScrollEventCount];
    UCHAR ScrollEventsEnabled;
    PKEVENT SolvaneEvents[kSolvaneEventCount];
    HANDLE SolvaneEventHandles[kSolvaneEventCount];
    UCHAR SolvaneEventsEnabled;

    UCHAR PoweredDown;
    TimerSlot Timers[TimerSlotCount];
    UCHAR TypingGuardTaps;
    UCHAR TypingGuardGestures;
    UCHAR TypingGuardCover;
    PIO_WORKITEM WorkItem;
    ULONG HeldButtons[3];
    UCHAR AppGestureSwitches[5];
    ULONG LastSolvaneEvent[3];
    UCHAR EventsSuspended;
    UCHAR InitComplete;
    UCHAR SwapButtons;

    // Gesture engine: one sub-record per mechanism.
    PadGeometry Geometry;
    ReportState Report;
    TwoFingerTrack Track;
    TapState Tap;
    ScrollState Scroll;
    TwoFingerState TwoFinger;
    GestureState Gestures;

    // Frame bookkeeping beyond the fields above.
    // The port driver's interrupt object (from its start information); QueuePacket outside the
    // interrupt hook synchronises with the hook through it.
    PKINTERRUPT InterruptObject;
    // Work requested of the work item (kWorkInitialize | kWorkReinitialize) and whether the work
    // item is queued or running; see frame.cpp.
    volatile LONG WorkRequests;
    volatile LONG WorkItemBusy;
    // Set first thing by removal: from then on no timer is armed, no work is queued and a timer DPC
    // that still runs does nothing.
    volatile LONG RemovalBegun;
    // The controller's owner (kOwner*), taken with an interlocked compare-exchange by each exchange
    // and given back at its end; see port_protocol.cpp. The engine's writes that found it taken
    // wait in DeferredWrites (a ring: DeferredWriteFirst, DeferredWriteCount) under
    // DeferredWriteLock until the owner, or the next path to take the controller, sends them.
    volatile LONG ControllerOwner;
    KSPIN_LOCK DeferredWriteLock;
    DeferredPadWrite DeferredWrites[kDeferredWriteSlots];
    ULONG DeferredWriteFirst;
    ULONG DeferredWriteCount;
    ULONG DeferredWritesDropped; // writes refused because the ring was full
    // Held by every dispatch routine on the filter, by each control request inside the filter's
    // record and by the work item from its queueing to its end; removal waits for the last holder
    // before anything goes down the stack.
    IO_REMOVE_LOCK RemoveLock;
    // Solvane events asked for at PASSIVE_LEVEL (bit n: event n), signalled by SignalDpc: every
    // signal then comes from a DPC, and re-opening a group needs to wait for DPCs only.
    volatile LONG PendingSolvaneSignals;
    KDPC SignalDpc;
    // Serialises what goes to the class driver: the port driver's DPC and the release of held
    // buttons at power-down and re-initialisation.
    KSPIN_LOCK ReportLock;
};

// The control device outlives the filter while user mode keeps a handle open, and its requests keep
// arriving. FilterDevice is cleared by the filter's removal; Requests counts requests inside the
// filter's record (plus one for the filter itself), and removal waits on RequestsDone until the
// last of them has left before the record goes.
struct ControlContext {
    ULONG ControlSignature;
    PDEVICE_OBJECT ControlDevice;
    PDEVICE_OBJECT FilterDevice;
    PDEVICE_OBJECT LowerDevice;
    volatile LONG Requests;
    volatile LONG FilterGone;
    KEVENT RequestsDone;
};

// Sets the starting values of a zeroed context (fields that do not start at zero).
void SetContextStartingValues(DeviceContext* context);

// The DeviceContext of a filter device, or null for any other device (the control device).
inline DeviceContext* FilterContextOf(PDEVICE_OBJECT device) {
    if (device == nullptr || device->DeviceExtension == nullptr) {
        return nullptr;
    }
    // Both context records start with their signature.
    if (*static_cast<const ULONG*>(device->DeviceExtension) != kFilterSignature) {
        return nullptr;
    }
    return static_cast<DeviceContext*>(device->DeviceExtension);
}

// Port 0 when ActivePort is out of range: the touchpad is always on port 0.
inline PortDeviceInfo& ActivePortInfo(DeviceContext* context) {
    return context->Ports[context->ActivePort < kPortCount ? context->ActivePort : 0];
}
