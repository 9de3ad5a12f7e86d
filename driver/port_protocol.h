// The pad's command protocol on the keyboard controller: controller primitives with the command
// log, the exchange frame, detection, absolute mode and register writes.
#pragma once

#include "driver/device_context.h"

constexpr USHORT kControllerDataPort = 0x60;
constexpr USHORT kControllerStatusPort = 0x64;
constexpr UCHAR kStatusOutputFull = 0x01;
constexpr UCHAR kStatusInputFull = 0x02;
constexpr UCHAR kStatusAuxData = 0x20; // the output buffer holds a byte of the auxiliary device

// Bounds of the controller primitives. The waits are bounded in elapsed time (interrupt time, 100 ns
// units): a sleep lasts at least a whole clock tick (15.6 ms by default on Windows), so a bound
// counted in sleeps would stretch a silent pad's cost with the tick. The counts stay as a second
// bound in case the clock is not seen to move.
constexpr ULONGLONG kInputBufferWait = 12 * 10000ULL;    // 12 ms for the controller to take a byte
constexpr ULONGLONG kReplyWaitPassive = 1000 * 10000ULL; // 1 s for one reply byte, sleeping
constexpr ULONGLONG kReplyWaitDispatch = 100 * 10000ULL; // 100 ms for one reply byte, busy-waiting
constexpr ULONGLONG kReplySpinEngine = 5 * 10000ULL;     // the engine's writes: busy-wait 5 ms first
constexpr ULONG kPortPollLimit = 12000;     // status reads while waiting for an empty input buffer
constexpr ULONG kReplyAttemptLimit = 12000; // attempts to read one reply byte
constexpr ULONG kSequenceFailureLimit = 12; // failed transmissions within one sequence
constexpr ULONG kExchangeRefusalLimit = 12; // refusals of the disable/enable command
// A silent device: transmissions of the disable/enable command that fail outright (no reply at
// all) before the exchange gives up, and bytes ResetPad skips while waiting for 0xAA and 0x00.
constexpr ULONG kExchangeSilentLimit = 3;
constexpr ULONG kReplySkipLimit = 64;

// How long a path at PASSIVE_LEVEL waits for the controller held by another exchange: the light
// command answers a user request, detection must not be lost to a slow exchange elsewhere. Every
// exchange ends within a few seconds (the bounds above); these cover that with room to spare.
constexpr ULONGLONG kControllerWaitLight = 5000 * 10000ULL;      // 5 s
constexpr ULONGLONG kControllerWaitDetection = 30000 * 10000ULL; // 30 s

NTSTATUS WriteCommandPort(DeviceContext* context, UCHAR b);
NTSTATUS WriteDataPort(DeviceContext* context, UCHAR b);
NTSTATUS ReadReplyByte(DeviceContext* context, UCHAR* reply);
NTSTATUS ControllerCommand(DeviceContext* context, UCHAR b);
NTSTATUS SendByteAndReadReply(DeviceContext* context, UCHAR route, UCHAR b, UCHAR* reply);
NTSTATUS SendSequence(DeviceContext* context, ULONG port, const UCHAR* bytes, ULONG n, UCHAR reply[3],
                      ULONG* replyCount);

NTSTATUS BeginExchange(DeviceContext* context);
NTSTATUS EndExchange(DeviceContext* context);
NTSTATUS ResetPad(DeviceContext* context);
NTSTATUS ReadDeviceId(DeviceContext* context, ULONG port);
NTSTATUS SignatureQuery(DeviceContext* context, ULONG port);
NTSTATUS Query(DeviceContext* context, ULONG port, UCHAR n);
void IdentifyModel(DeviceContext* context, ULONG port);
NTSTATUS EnterAbsoluteMode(DeviceContext* context, ULONG port);
// The engine's register writes, at DISPATCH_LEVEL or below: queued in DeferredWrites and sent in
// order by the work item at PASSIVE_LEVEL (STATUS_PENDING); with the queue full the write is refused
// (STATUS_DEVICE_BUSY).
NTSTATUS WritePadRegister(DeviceContext* context, UCHAR reg, UCHAR value);
NTSTATUS WritePadCommand19(DeviceContext* context, UCHAR value);

// Ownership of the controller for one exchange sequence (BeginExchange ... EndExchange). Acquire
// takes it for `owner`, waiting in sleeps at PASSIVE_LEVEL up to `bound` (interrupt-time units):
// STATUS_DEVICE_BUSY past the bound (at once at DISPATCH_LEVEL), STATUS_DELETE_PENDING once
// removal has begun. Release first sends the engine's writes deferred meanwhile, at the caller's
// level, then frees the controller.
NTSTATUS AcquireController(DeviceContext* context, LONG owner, ULONGLONG bound);
void ReleaseController(DeviceContext* context);
// True once removal (surprise or not) has begun: replies are no longer waited for.
bool ExchangeAborted(const DeviceContext* context);
// The work item's part of the engine's writes: takes the controller (PASSIVE_LEVEL) and sends them.
void SendQueuedPadWrites(DeviceContext* context);
// Removal, PASSIVE_LEVEL: waits for an exchange in progress to end (its replies abort at once) and
// keeps the controller, so that nothing talks to the pad after the port driver has gone.
void HoldControllerForRemoval(DeviceContext* context);

// Register access in the form the pad takes (prefix or sliced; see EnterAbsoluteMode).
NTSTATUS WriteRegister(DeviceContext* context, ULONG port, UCHAR reg, UCHAR value);
NTSTATUS ReadRegister(DeviceContext* context, ULONG port, UCHAR reg, UCHAR reply[3], ULONG* replyCount);

// Pad size from a capability byte; bytes above 30 count as 30.
LONG PadSizeA(UCHAR i);
LONG PadSizeB(UCHAR i);

// Detection and re-detection; run by the work item (frame.cpp) at PASSIVE_LEVEL.
void InitializeDevice(DeviceContext* context);
void ReinitializeDevice(DeviceContext* context);
