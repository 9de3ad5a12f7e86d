// The pad's command protocol on the keyboard controller.
//
// Every exchange runs at PASSIVE_LEVEL: detection and the engine's register writes in the work
// item, the light command in the requesting thread (the engine's DPC only queues its writes). The
// ports (status/command 0x64, data 0x60) are driven directly, each write in one attempt
// synchronised with the port driver's interrupt, so that its service routines and its own writes
// never fall between our status read and our write. An exchange switches the keyboard interface off
// and RawCaptureMode on, so the interrupt hook consumes every byte the pad sends and stores it in
// RawCapture, where ReadReplyByte picks it up; EndExchange switches everything back. RawCaptureWrite
// (advanced by the hook) and RawCaptureRead (advanced here) are the only shared indices and move
// with interlocked operations. Every controller transaction goes to CommandLog; the log is cleared
// by InitializeDevice and keeps the first kCommandLogSize transactions after that (later ones are
// not recorded).
//
// Hazards: a keyboard byte may sit in the output buffer, its interrupt not yet taken; it belongs to
// the port driver's keyboard side and is never read here. Within the filter, one exchange runs at a
// time: each takes ControllerOwner first (see "Controller ownership" below). Every wait is bounded
// in elapsed time: a silent pad ends the exchange with a failure after the same few seconds
// whatever the clock tick, and once removal has begun no reply is waited for at all.
#include "driver/port_protocol.h"

#include "driver/dispatch.h"
#include "driver/events.h"
#include "driver/frame.h"
#include "driver/port_stream.h"

namespace {

constexpr UCHAR kRouteAux = 0xD4;

CommandLogEntry* CurrentLogEntry(DeviceContext* context) {
    return context->CommandLogCount < kCommandLogSize ? &context->CommandLog[context->CommandLogCount]
                                                      : nullptr;
}

void AdvanceLog(DeviceContext* context) {
    if (context->CommandLogCount < kCommandLogSize) {
        ++context->CommandLogCount;
    }
}

UCHAR ReadStatus() {
    return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(kControllerStatusPort)));
}

void WritePort(USHORT port, UCHAR b) {
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), b);
}

// One write (or the route byte and the byte it routes, which nothing may split) in one attempt at
// the port driver's interrupt level: the port driver's service routines (mouse and keyboard, which
// share that level) and their own writes cannot run in between. A byte of the auxiliary device
// that nobody took is drained as ever; a keyboard byte is left to the keyboard's service routine,
// which takes it to the keyboard class driver as soon as the attempt has ended. Only past the wait
// bound is whatever the output buffer holds drained, as stale.
struct ControllerWrite {
    USHORT Port;
    UCHAR Value;
    bool Follow; // then FollowValue to the data port, in the same attempt
    UCHAR FollowValue;
    bool TakeStale;
    UCHAR Status;       // read before the write
    UCHAR FollowStatus; // read before the follow write
    bool FollowTimedOut;
};

constexpr ULONG kFollowPollLimit = 200; // the controller takes a command byte within microseconds

BOOLEAN WriteAttempt(PVOID synchronizeContext) {
    ControllerWrite* w = static_cast<ControllerWrite*>(synchronizeContext);
    UCHAR status = ReadStatus();
    for (ULONG drained = 0; (status & kStatusOutputFull) != 0 &&
                            ((status & kStatusAuxData) != 0 || w->TakeStale) && drained < kPortPollLimit;
         ++drained) {
        READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(kControllerDataPort)));
        status = ReadStatus();
    }
    w->Status = status;
    if ((status & (kStatusInputFull | kStatusOutputFull)) != 0) {
        return FALSE;
    }
    WritePort(w->Port, w->Value);
    if (w->Follow) {
        UCHAR followStatus = ReadStatus();
        for (ULONG polls = 0; (followStatus & kStatusInputFull) != 0 && polls < kFollowPollLimit; ++polls) {
            followStatus = ReadStatus();
        }
        w->FollowStatus = followStatus;
        if ((followStatus & kStatusInputFull) != 0) {
            w->FollowTimedOut = true;
            return TRUE;
        }
        WritePort(kControllerDataPort, w->FollowValue);
    }
    return TRUE;
}

// Attempts the write until the controller can take it, bounded in time and in attempts.
NTSTATUS WriteSynchronised(DeviceContext* context, ControllerWrite* w) {
    const ULONGLONG start = KeQueryInterruptTime();
    for (ULONG attempt = 1;; ++attempt) {
        w->TakeStale = attempt >= kPortPollLimit || KeQueryInterruptTime() - start >= kInputBufferWait;
        const BOOLEAN written = context->InterruptObject != nullptr
                                    ? KeSynchronizeExecution(context->InterruptObject, WriteAttempt, w)
                                    : WriteAttempt(w);
        if (written) {
            return w->FollowTimedOut ? STATUS_TIMEOUT : STATUS_SUCCESS;
        }
        if (w->TakeStale) {
            return STATUS_TIMEOUT;
        }
        // The controller takes its time to take a byte; space the attempts by a microsecond.
        KeStallExecutionProcessor(1);
    }
}

void LogHalf(DeviceContext* context, bool commandHalf, UCHAR status, UCHAR b) {
    if (CommandLogEntry* entry = CurrentLogEntry(context)) {
        (commandHalf ? entry->CommandStatus : entry->DataStatus) = status;
        (commandHalf ? entry->CommandByte : entry->DataByte) = b;
    }
}

// Waits for an empty input buffer and writes b to port. Records the status read before the write
// and b in the current log entry (command or data half).
NTSTATUS WriteControllerPort(DeviceContext* context, USHORT port, UCHAR b, bool commandHalf) {
    ControllerWrite w = {port, b, false, 0, false, 0, 0, false};
    const NTSTATUS status = WriteSynchronised(context, &w);
    LogHalf(context, commandHalf, w.Status, b);
    return status;
}

// The route byte to the command port and b to the data port, in one attempt; both halves logged.
NTSTATUS WriteRoutedByte(DeviceContext* context, UCHAR route, UCHAR b) {
    ControllerWrite w = {kControllerStatusPort, route, true, b, false, 0, 0, false};
    const NTSTATUS status = WriteSynchronised(context, &w);
    LogHalf(context, true, w.Status, route);
    if (status == STATUS_SUCCESS || w.FollowTimedOut) {
        LogHalf(context, false, w.FollowStatus, b);
    }
    return status;
}

void WaitBeforeNextAttempt() {
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        LARGE_INTEGER interval;
        interval.QuadPart = -10000; // 1 ms, relative
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    } else {
        KeStallExecutionProcessor(50);
    }
}

// Sends with SendSequence and requires three reply bytes.
NTSTATUS SendQuery(DeviceContext* context, ULONG port, const UCHAR* bytes, ULONG n, UCHAR reply[3]) {
    ULONG replyCount = 0;
    SendSequence(context, port, bytes, n, reply, &replyCount);
    return replyCount == 3 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Sends route/b until the device acknowledges; used for the disable and enable commands that open
// and close an exchange.
NTSTATUS SendUntilAcknowledged(DeviceContext* context, UCHAR b) {
    ULONG refusals = 0;
    ULONG silent = 0;
    for (;;) {
        UCHAR reply = 0;
        if (!NT_SUCCESS(SendByteAndReadReply(context, kRouteAux, b, &reply))) {
            if (++silent >= kExchangeSilentLimit) {
                return STATUS_UNSUCCESSFUL;
            }
            continue;
        }
        if (reply == 0xFA) {
            return STATUS_SUCCESS;
        }
        if (++refusals >= kExchangeRefusalLimit) {
            return STATUS_UNSUCCESSFUL;
        }
    }
}

// Reads reply bytes until `wanted` arrives.
NTSTATUS ReadUntil(DeviceContext* context, UCHAR wanted) {
    for (ULONG skipped = 0; skipped <= kReplySkipLimit; ++skipped) {
        UCHAR reply = 0;
        if (ReadReplyByte(context, &reply) != STATUS_SUCCESS) {
            return STATUS_UNSUCCESSFUL;
        }
        if (reply == wanted) {
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

bool UseSlicedForm(DeviceContext* context, ULONG port) {
    const UCHAR model = context->Ports[port].ModelCode;
    return context->SlicedRegisterAccess == 1 || model == 0x20 || model == 0x21;
}

// E6 followed by four E8 pairs carrying the byte two bits at a time, most significant first.
ULONG AppendSlicedByte(UCHAR* out, ULONG at, UCHAR value) {
    out[at++] = 0xE6;
    for (int shift = 6; shift >= 0; shift -= 2) {
        out[at++] = 0xE8;
        out[at++] = static_cast<UCHAR>((value >> shift) & 3);
    }
    return at;
}

// ---- Identity table -----------------------------------------------------------------------------

enum GeometryCode : UCHAR {
    GeometryNone,
    GeometryS,
    GeometryF,
    GeometryA,
    GeometryB,
    GeometryW1,
    GeometryW2
};

constexpr int kAny = -1;

struct IdentityRow {
    UCHAR Model;
    int I[3]; // Query0Reply; kAny: not tested
    int J[3]; // Query1Reply
    UCHAR Plan[4];
    ULONG Flags; // bit n: capability flag n
    GeometryCode Geometry;
};

constexpr ULONG F(int n) {
    return 1u << n;
}

constexpr ULONG kFlags0x20 = F(0) | F(1) | F(2) | F(6);
constexpr ULONG kFlags0x30 = F(0) | F(1) | F(2) | F(4) | F(5) | F(6) | F(8) | F(9) | F(15);
constexpr ULONG kFlags0x31 = F(0) | F(1) | F(3) | F(4) | F(5) | F(6) | F(8) | F(9) | F(11) | F(15);
constexpr ULONG kFlags0x40 = F(0) | F(1) | F(3) | F(4) | F(5) | F(6) | F(7) | F(8) | F(9) | F(10) | F(11);
constexpr ULONG kFlags0x53 = F(0) | F(1) | F(6) | F(11) | F(13) | F(14);
constexpr ULONG kFlags0x50 = F(0) | F(1) | F(2) | F(6) | F(11);
constexpr ULONG kFlags0x64a = F(0) | F(1) | F(3) | F(4) | F(5) | F(6) | F(7) | F(8) | F(9) | F(11) | F(12);
constexpr ULONG kFlags0x63 =
    F(0) | F(4) | F(5) | F(6) | F(11) | F(12) | F(13) | F(14) | F(17) | F(18) | F(19);
constexpr ULONG kFlags0x64b = F(0) | F(1) | F(4) | F(5) | F(6) | F(7) | F(8) | F(9) | F(11) | F(12);
constexpr ULONG kFlags0x70 = kFlags0x31 | F(16);
constexpr ULONG kFlags0x51 = F(0) | F(6) | F(11);
constexpr ULONG kFlags0x43 = F(0) | F(1) | F(3) | F(4) | F(5) | F(6) | F(7) | F(8) | F(9) | F(11);

#define PLAN_14                                                                                              \
    { 0x14, 0x83, 0x55, 0x7F }
#define PLAN_64                                                                                              \
    { 0x64, 0x8A, 0x55, 0x7F }
#define PLAN_E48A                                                                                            \
    { 0xE4, 0x8A, 0x55, 0x7F }
#define PLAN_E4CA                                                                                            \
    { 0xE4, 0xCA, 0x55, 0x7F }

// First matching row wins.
const IdentityRow kIdentityTable[] = {
    {0x20, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x22}, PLAN_14, kFlags0x20, GeometryNone},
    {0x30, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x30}, PLAN_64, kFlags0x30, GeometryS},
    {0x30, {0x02, 0x01, kAny}, {0x02, 0x00, 0x30}, PLAN_64, kFlags0x30, GeometryS},
    {0x21, {0x02, 0x06, 0x00}, {0x02, 0x06, 0x00}, PLAN_14, kFlags0x20, GeometryNone},
    {0x31, {0x02, 0x0B, 0x00}, {0x02, 0x0B, 0x00}, PLAN_E48A, kFlags0x31, GeometryS},
    {0x40, {0x02, 0x08, 0x00}, {0x02, 0x08, 0x00}, PLAN_E48A, kFlags0x40, GeometryF},
    {0x41, {0x02, 0x08, 0x01}, {0x02, 0x08, 0x01}, PLAN_E48A, kFlags0x40, GeometryA},
    {0x53, {0x04, 0x00, 0x01}, {0x04, 0x00, 0x01}, PLAN_E48A, kFlags0x53, GeometryB},
    {0x50, {0x04, 0x01, 0x00}, {0x04, 0x01, 0x00}, PLAN_E48A, kFlags0x50, GeometryS},
    {0x52, {0x04, 0x01, 0x01}, {0x04, 0x01, 0x01}, PLAN_E48A, kFlags0x50, GeometryS},
    {0x54, {0x04, 0x01, 0x02}, {0x04, 0x01, 0x02}, PLAN_E48A, kFlags0x50, GeometryW1},
    {0x61, {0x04, 0x02, 0x00}, {0x04, 0x02, 0x00}, PLAN_E48A, kFlags0x31, GeometryS},
    {0x61, {0x04, 0x02, 0x10}, {0x04, 0x02, 0x10}, PLAN_E48A, kFlags0x31, GeometryS},
    {0x64, {0x04, 0x02, 0x02}, {0x04, 0x02, 0x02}, PLAN_E4CA, kFlags0x64a, GeometryB},
    {0x63, {0x04, 0x02, 0x12}, {0x04, 0x02, 0x12}, PLAN_E4CA, kFlags0x63, GeometryW1},
    {0x63, {0x04, 0x02, 0x13}, {0x04, 0x02, 0x13}, PLAN_E4CA, kFlags0x63, GeometryW2},
    {0x64, {0x04, 0x02, 0x14}, {0x04, 0x02, 0x14}, PLAN_E4CA, kFlags0x64b, GeometryW2},
    {0x62, {0x04, 0x02, kAny}, {0x04, 0x02, kAny}, PLAN_E48A, kFlags0x31, GeometryS},
    {0x42, {0x04, 0x03, kAny}, {0x04, 0x03, kAny}, PLAN_E48A, kFlags0x40, GeometryB},
    {0x70, {0x04, 0x04, 0x10}, {0x04, 0x04, 0x10}, PLAN_E4CA, kFlags0x70, GeometryF},
    {0x72, {0x04, 0x04, 0x11}, {0x04, 0x04, 0x11}, PLAN_E4CA, kFlags0x70, GeometryF},
    {0x71, {0x04, 0x05, kAny}, {0x04, 0x05, kAny}, PLAN_E4CA, kFlags0x70, GeometryF},
    {0x51, {0x04, 0x06, kAny}, {0x04, 0x06, kAny}, PLAN_E48A, kFlags0x51, GeometryS},
    {0x43, {0x04, 0x07, kAny}, {0x04, 0x07, kAny}, PLAN_E48A, kFlags0x43, GeometryB},
    {0x4F, {0x04, 0xF0, kAny}, {0x04, 0xF0, kAny}, PLAN_E48A, kFlags0x40, GeometryB},
};

bool Matches(const int pattern[3], const UCHAR reply[3]) {
    for (int k = 0; k < 3; ++k) {
        if (pattern[k] != kAny && pattern[k] != reply[k]) {
            return false;
        }
    }
    return true;
}

void SetEdgeScroll(PadGeometry& g, const LONG x[5], const LONG y[5]) {
    for (int k = 0; k < 5; ++k) {
        g.EdgeScrollX[k] = x[k];
        g.EdgeScrollY[k] = y[k];
    }
}

void ApplyGeometry(DeviceContext* context, GeometryCode code) {
    PadGeometry& g = context->Geometry;
    static const LONG kStandardX[5] = {1120, 1088, 1056, 1024, 992};
    static const LONG kStandardY[5] = {16, 32, 64, 96, 128};
    switch (code) {
    case GeometryNone:
        return;
    case GeometryS:
    case GeometryF:
        SetEdgeScroll(g, kStandardX, kStandardY);
        if (code == GeometryF) {
            g.EdgeZoneLeft = 64;
            g.EdgeZoneRight = 1088;
            g.EdgeZoneTop = 624;
            g.EdgeZoneBottom = 96;
        }
        return;
    case GeometryA:
    case GeometryB:
    case GeometryW1:
    case GeometryW2: {
        const UCHAR cap1 = context->CapabilityBytes[1];
        const UCHAR cap2 = context->CapabilityBytes[2];
        g.PadMaxX = code == GeometryA ? PadSizeA(cap1) : PadSizeB(cap1);
        g.PadMaxY = code == GeometryA ? PadSizeA(cap2) : PadSizeB(cap2);
        g.EdgeZoneLeft = 80;
        g.EdgeZoneRight = g.PadMaxX - 80;
        g.EdgeZoneTop = g.PadMaxY - 112;
        g.EdgeZoneBottom = 96;
        const LONG m = g.PadMaxX;
        if (code == GeometryW1) {
            const LONG x[5] = {m - 48, m - 80, m - 112, m - 144, m - 176};
            const LONG y[5] = {32, 64, 96, 128, 160};
            SetEdgeScroll(g, x, y);
        } else if (code == GeometryW2) {
            const LONG x[5] = {m - 48, m - 64, m - 80, m - 96, m - 176};
            const LONG y[5] = {32, 64, 96, 112, 160};
            SetEdgeScroll(g, x, y);
        } else {
            const LONG x[5] = {m - 32, m - 64, m - 96, m - 128, m - 160};
            SetEdgeScroll(g, x, kStandardY);
        }
        return;
    }
    }
}

} // namespace

// ---- Controller primitives ------------------------------------------------------------------------

NTSTATUS WriteCommandPort(DeviceContext* context, UCHAR b) {
    return WriteControllerPort(context, kControllerStatusPort, b, true);
}

NTSTATUS WriteDataPort(DeviceContext* context, UCHAR b) {
    return WriteControllerPort(context, kControllerDataPort, b, false);
}

NTSTATUS ReadReplyByte(DeviceContext* context, UCHAR* reply) {
    const ULONGLONG start = KeQueryInterruptTime();
    const ULONGLONG bound = KeGetCurrentIrql() < DISPATCH_LEVEL ? kReplyWaitPassive : kReplyWaitDispatch;
    for (ULONG attempt = 0; attempt < kReplyAttemptLimit; ++attempt) {
        const LONG read = context->RawCaptureRead;
        if (context->RawCaptureWrite > read) {
            const UCHAR b = context->RawCapture[static_cast<ULONG>(read) < kRawCaptureSize ? read : 0];
            *reply = b;
            if (CommandLogEntry* entry = CurrentLogEntry(context)) {
                entry->Zero = 0;
                entry->Reply = b;
            }
            AdvanceLog(context);
            if (InterlockedIncrement(&context->RawCaptureRead) >= static_cast<LONG>(kRawCaptureSize)) {
                InterlockedExchange(&context->RawCaptureRead, 0);
            }
            return STATUS_SUCCESS;
        }
        if (ExchangeAborted(context)) {
            // The device is going: end the wait at once, so that an exchange interrupted by removal
            // closes quickly (and turns the keyboard back on) while the port driver is still there.
            return STATUS_TIMEOUT;
        }
        const ULONGLONG elapsed = KeQueryInterruptTime() - start;
        if (elapsed >= bound) {
            return STATUS_TIMEOUT;
        }
        if (context->ControllerOwner == kOwnerEngine && elapsed < kReplySpinEngine) {
            // The engine's writes come while the pad is in use, with the keyboard interface off for
            // the exchange: a pad answers within a few milliseconds, which a sleep of a clock tick
            // per reply would stretch tenfold. The work item busy-waits that long (at PASSIVE_LEVEL,
            // where it holds up no DPC), then sleeps.
            KeStallExecutionProcessor(50);
            continue;
        }
        WaitBeforeNextAttempt();
    }
    return STATUS_TIMEOUT;
}

NTSTATUS ControllerCommand(DeviceContext* context, UCHAR b) {
    const NTSTATUS status = WriteCommandPort(context, b);
    AdvanceLog(context);
    return status == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS SendByteAndReadReply(DeviceContext* context, UCHAR route, UCHAR b, UCHAR* reply) {
    if (WriteRoutedByte(context, route, b) != STATUS_SUCCESS) {
        return STATUS_UNSUCCESSFUL;
    }
    const bool waitForAck = b == 0xFF || b == 0xF5;
    for (ULONG skipped = 0; skipped <= kReplySkipLimit; ++skipped) {
        UCHAR r = 0;
        if (ReadReplyByte(context, &r) != STATUS_SUCCESS) {
            return STATUS_UNSUCCESSFUL;
        }
        if (!waitForAck || r == 0xFA || r == 0xFE || r == 0xFC) {
            *reply = r;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS SendSequence(DeviceContext* context, ULONG port, const UCHAR* bytes, ULONG n, UCHAR reply[3],
                      ULONG* replyCount) {
    (void)port; // every device is reached through the auxiliary route in single-port mode
    *replyCount = 0;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG prefixRefusals = 0;
    ULONG failures = 0;
    ULONG k = 0;
    while (k < n) {
        UCHAR r = 0;
        const NTSTATUS sent = SendByteAndReadReply(context, kRouteAux, bytes[k], &r);
        if (bytes[k] == 0xF8 && NT_SUCCESS(sent) && r != 0xFA) {
            if (++prefixRefusals >= 4) {
                context->SlicedRegisterAccess = 1;
            }
        }
        if (!NT_SUCCESS(sent) || r != 0xFA) {
            if (++failures >= kSequenceFailureLimit) {
                return STATUS_UNSUCCESSFUL;
            }
            continue; // the same byte again
        }
        status = sent;
        if (bytes[k] == 0xE9) {
            *replyCount = 0;
            ULONG timeouts = 0;
            while (*replyCount < 3) {
                UCHAR b = 0;
                if (ReadReplyByte(context, &b) != STATUS_SUCCESS) {
                    if (++timeouts >= 4) {
                        return STATUS_TIMEOUT;
                    }
                    continue;
                }
                reply[*replyCount] = b;
                ++*replyCount;
            }
        }
        ++k;
    }
    return status;
}

// ---- Exchange frame ----------------------------------------------------------------------------

NTSTATUS BeginExchange(DeviceContext* context) {
    ControllerCommand(context, 0xAD); // keyboard interface off
    ControllerCommand(context, 0xA7); // auxiliary interface off ...
    ControllerCommand(context, 0xA8); // ... and on again
    InterlockedExchange(&context->RawCaptureMode, 1);
    return SendUntilAcknowledged(context, 0xF5); // reporting off
}

NTSTATUS EndExchange(DeviceContext* context) {
    ResetPacketRing(context);
    SendUntilAcknowledged(context, 0xF4); // reporting on
    InterlockedExchange(&context->RawCaptureMode, 0);
    InterlockedExchange(&context->RawCaptureWrite, 0);
    InterlockedExchange(&context->RawCaptureRead, 0);
    ControllerCommand(context, 0xAD);
    ControllerCommand(context, 0xA7);
    ControllerCommand(context, 0xAE); // keyboard interface on
    return ControllerCommand(context, 0xA8);
}

// ---- Detection -----------------------------------------------------------------------------------

NTSTATUS ResetPad(DeviceContext* context) {
    UCHAR reply = 0;
    if (SendByteAndReadReply(context, kRouteAux, 0xFF, &reply) != STATUS_SUCCESS || reply != 0xFA) {
        return STATUS_UNSUCCESSFUL;
    }
    if (ReadUntil(context, 0xAA) != STATUS_SUCCESS) { // self-test passed
        return STATUS_UNSUCCESSFUL;
    }
    return ReadUntil(context, 0x00); // device ID
}

NTSTATUS ReadDeviceId(DeviceContext* context, ULONG port) {
    if (port >= kPortCount) {
        return STATUS_UNSUCCESSFUL;
    }
    PortDeviceInfo& info = context->Ports[port];
    info.Present = 0;
    UCHAR reply = 0;
    if (SendByteAndReadReply(context, kRouteAux, 0xF2, &reply) != STATUS_SUCCESS || reply != 0xFA) {
        return STATUS_UNSUCCESSFUL;
    }
    UCHAR id = 0;
    if (ReadReplyByte(context, &id) != STATUS_SUCCESS) {
        return STATUS_UNSUCCESSFUL;
    }
    switch (id) {
    case 0:
        info.PacketSize = 3;
        info.PortKind = REGULAR_MODE;
        break;
    case 3:
        info.PacketSize = 4;
        info.PortKind = WHEEL_MOUSE;
        break;
    case 4:
        info.PacketSize = 4;
        info.PortKind = FIVE_BUTTON_MOUSE;
        break;
    default:
        break;
    }
    info.Present = 1;
    info.ModelCode = kModelPlainMouse;
    return STATUS_SUCCESS;
}

NTSTATUS SignatureQuery(DeviceContext* context, ULONG port) {
    if (port >= kPortCount) {
        return STATUS_UNSUCCESSFUL;
    }
    static const UCHAR kSequence[] = {0xE6, 0xE6, 0xE6, 0xE9};
    UCHAR k[3] = {};
    if (SendQuery(context, port, kSequence, sizeof(kSequence), k) != STATUS_SUCCESS) {
        return STATUS_UNSUCCESSFUL;
    }
    RtlCopyMemory(context->Ports[port].SignatureReply, k, 3);
    const bool supported =
        k[1] == 0x03 &&
        ((k[2] == 0x3C && (k[0] == 0x1C || k[0] == 0x2C || k[0] == 0x3C)) || (k[0] == 0x3C && k[2] == 0xC8));
    if (!supported) {
        return STATUS_NOT_SUPPORTED; // a whole answer, not the pad's: a plain mouse
    }
    context->ActivePort = port;
    return STATUS_SUCCESS;
}

NTSTATUS Query(DeviceContext* context, ULONG port, UCHAR n) {
    if (port >= kPortCount) {
        return STATUS_UNSUCCESSFUL;
    }
    const UCHAR sequence[] = {0xE6, 0xE8, 0x00, 0xE8, 0x00, 0xE8, 0x00, 0xE8, n, 0xE9};
    UCHAR reply[3] = {};
    if (SendQuery(context, port, sequence, sizeof(sequence), reply) != STATUS_SUCCESS) {
        return STATUS_UNSUCCESSFUL;
    }
    PortDeviceInfo& info = context->Ports[port];
    switch (n) {
    case 2:
        RtlCopyMemory(context->CapabilityBytes, reply, 3);
        info.CapabilityFlags = static_cast<UCHAR>(reply[0] & 0x06);
        break;
    case 1:
        RtlCopyMemory(info.Query1Reply, reply, 3);
        break;
    case 0:
        RtlCopyMemory(info.Query0Reply, reply, 3);
        break;
    default:
        break;
    }
    return STATUS_SUCCESS;
}

LONG PadSizeA(UCHAR i) {
    if (i <= 3) {
        return 128;
    }
    if (i == 4) {
        return 192;
    }
    if (i == 5) {
        return 256;
    }
    const LONG clamped = i > 30 ? 30 : i;
    return 320 + 64 * (clamped - 6);
}

LONG PadSizeB(UCHAR i) {
    if (i <= 3) {
        return 64;
    }
    if (i == 4) {
        return 128;
    }
    if (i == 5) {
        return 192;
    }
    const LONG clamped = i > 30 ? 30 : i;
    return 256 + 64 * (clamped - 6);
}

void IdentifyModel(DeviceContext* context, ULONG port) {
    if (port >= kPortCount || port != context->ActivePort) {
        return;
    }
    PortDeviceInfo& info = context->Ports[port];
    RtlZeroMemory(info.RegisterPlan, sizeof(info.RegisterPlan));
    context->SettingsBlock[kCapabilityFlagBase] = 1;
    for (ULONG n = 1; n < kCapabilityFlagCount; ++n) {
        context->SettingsBlock[kCapabilityFlagBase + n] = 0;
    }
    for (const IdentityRow& row : kIdentityTable) {
        if (!Matches(row.I, info.Query0Reply) || !Matches(row.J, info.Query1Reply)) {
            continue;
        }
        info.ModelCode = row.Model;
        RtlCopyMemory(info.RegisterPlan, row.Plan, sizeof(info.RegisterPlan));
        for (ULONG n = 0; n < kCapabilityFlagCount; ++n) {
            context->SettingsBlock[kCapabilityFlagBase + n] = (row.Flags >> n) & 1;
        }
        ApplyGeometry(context, row.Geometry);
        return;
    }
}

// ---- Register access ------------------------------------------------------------------------------

NTSTATUS WriteRegister(DeviceContext* context, ULONG port, UCHAR reg, UCHAR value) {
    ULONG replyCount = 0;
    UCHAR reply[3] = {};
    if (UseSlicedForm(context, port)) {
        UCHAR bytes[28];
        ULONG n = AppendSlicedByte(bytes, 0, 0x11);
        n = AppendSlicedByte(bytes, n, reg);
        n = AppendSlicedByte(bytes, n, value);
        bytes[n++] = 0xE6;
        return SendSequence(context, port, bytes, n, reply, &replyCount);
    }
    const UCHAR bytes[] = {0xF8, 0x11, 0xF8, reg, 0xF8, value, 0xE6};
    return SendSequence(context, port, bytes, sizeof(bytes), reply, &replyCount);
}

NTSTATUS ReadRegister(DeviceContext* context, ULONG port, UCHAR reg, UCHAR reply[3], ULONG* replyCount) {
    if (UseSlicedForm(context, port)) {
        UCHAR bytes[19];
        ULONG n = AppendSlicedByte(bytes, 0, 0x10);
        n = AppendSlicedByte(bytes, n, reg);
        bytes[n++] = 0xE9;
        return SendSequence(context, port, bytes, n, reply, replyCount);
    }
    const UCHAR bytes[] = {0xF8, 0x10, 0xF8, reg, 0xE9};
    return SendSequence(context, port, bytes, sizeof(bytes), reply, replyCount);
}

NTSTATUS EnterAbsoluteMode(DeviceContext* context, ULONG port) {
    if (port >= kPortCount) {
        return STATUS_UNSUCCESSFUL;
    }
    PortDeviceInfo& info = context->Ports[port];
    const UCHAR b = info.RegisterPlan[0];
    const UCHAR d = info.RegisterPlan[1];
    RtlZeroMemory(info.RegisterWritten, sizeof(info.RegisterWritten));
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (NT_SUCCESS(WriteRegister(context, port, 0x10, b))) {
            info.RegisterWritten[0] = b;
        }
        UCHAR reply[3] = {};
        ULONG replyCount = 0;
        ReadRegister(context, port, 0x10, reply, &replyCount);
        if (replyCount == 3 && (reply[0] & b) == b) {
            const bool fourByte = info.ModelCode == 0x20 || info.ModelCode == 0x21;
            info.ModeValue = fourByte ? 5 : 4;
            info.PortKind = fourByte ? ABSOLUTE_REPORT_4BYTE : ABSOLUTE_REPORT;
            info.PacketSize = fourByte ? 4 : 6;
            ResetPacketRing(context);
            info.BytePosition = 0;
            break;
        }
    }
    const NTSTATUS status = WriteRegister(context, port, 0x11, d);
    if (NT_SUCCESS(status)) {
        info.RegisterWritten[1] = d;
    }
    return status;
}

// ---- Controller ownership --------------------------------------------------------------------------
//
// Three paths talk to the pad through the controller: detection in the work item, the light command
// in the requesting thread (both at PASSIVE_LEVEL) and the engine's register writes from the service
// callback's DPC. Their exchanges must not interleave: a second BeginExchange in the middle of
// another would answer the first one's replies, and its EndExchange would switch capture off and
// reset the indices under the first. So each exchange takes ControllerOwner first. A path at
// PASSIVE_LEVEL waits for it in sleeps, bounded in elapsed time. The engine cannot wait (on one
// processor the owner it would wait for is the thread its DPC interrupted), so its write goes to
// DeferredWrites and the owner sends it as it gives the controller back, in the order the writes
// came. A write deferred just after the owner's last look is caught by the owner looking once more
// after the release, or by the writer itself taking the controller that has just come free.

namespace {

constexpr ULONG kReleaseRounds = 4; // looks for late deferred writes after a release

// Once removal has begun only the removal itself takes the controller: no exchange starts again.
bool TakeController(DeviceContext* context, LONG owner) {
    if (owner != kOwnerRemoval && context->RemovalBegun != 0) {
        return false;
    }
    return InterlockedCompareExchange(&context->ControllerOwner, owner, kOwnerNone) == kOwnerNone;
}

bool PushDeferredWrite(DeviceContext* context, const DeferredPadWrite& write) {
    KIRQL old;
    KeAcquireSpinLock(&context->DeferredWriteLock, &old);
    const bool room = context->DeferredWriteCount < kDeferredWriteSlots;
    if (room) {
        const ULONG at = (context->DeferredWriteFirst + context->DeferredWriteCount) % kDeferredWriteSlots;
        context->DeferredWrites[at] = write;
        ++context->DeferredWriteCount;
    } else {
        ++context->DeferredWritesDropped;
    }
    KeReleaseSpinLock(&context->DeferredWriteLock, old);
    return room;
}

bool PopDeferredWrite(DeviceContext* context, DeferredPadWrite* write) {
    KIRQL old;
    KeAcquireSpinLock(&context->DeferredWriteLock, &old);
    const bool any = context->DeferredWriteCount > 0;
    if (any) {
        const ULONG first = context->DeferredWriteFirst % kDeferredWriteSlots;
        *write = context->DeferredWrites[first];
        context->DeferredWriteFirst = (first + 1) % kDeferredWriteSlots;
        --context->DeferredWriteCount;
    }
    KeReleaseSpinLock(&context->DeferredWriteLock, old);
    return any;
}

bool DeferredWritesWaiting(DeviceContext* context) {
    KIRQL old;
    KeAcquireSpinLock(&context->DeferredWriteLock, &old);
    const bool any = context->DeferredWriteCount > 0;
    KeReleaseSpinLock(&context->DeferredWriteLock, old);
    return any;
}

// One register write (or 0x19 command) of the engine in an exchange of its own, with the register
// page switched around it; the status of EndExchange. The controller must be held.
NTSTATUS SendPadWrite(DeviceContext* context, const DeferredPadWrite& w) {
    const UCHAR bytes[] = {0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x04, 0xE6, 0xF8, w.Command, 0xF8, w.A,
                           0xF8, w.B,  0xE6, 0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x00,      0xE6};
    if (BeginExchange(context) == STATUS_SUCCESS) {
        UCHAR reply[3] = {};
        ULONG replyCount = 0;
        SendSequence(context, context->ActivePort, bytes, sizeof(bytes), reply, &replyCount);
    }
    return EndExchange(context);
}

// Sends the deferred writes, oldest first, with the controller held. Once removal has begun they
// are dropped: the pad is going away and the port driver with it.
void SendDeferredWrites(DeviceContext* context) {
    DeferredPadWrite write;
    for (ULONG sent = 0; sent < kDeferredWriteSlots * kReleaseRounds && PopDeferredWrite(context, &write);
         ++sent) {
        if (!ExchangeAborted(context)) {
            SendPadWrite(context, write);
        }
    }
}

// The engine runs in the port driver's DPC, where an exchange (milliseconds for a good pad, seconds
// for a silent one) must not run: the write waits in DeferredWrites and the work item sends it.
NTSTATUS QueuePadWrite(DeviceContext* context, UCHAR command, UCHAR a, UCHAR b) {
    const DeferredPadWrite write = {command, a, b};
    if (!PushDeferredWrite(context, write)) {
        return STATUS_DEVICE_BUSY;
    }
    RequestWork(context, kWorkPadWrites);
    return STATUS_PENDING;
}

} // namespace

bool ExchangeAborted(const DeviceContext* context) {
    return context->RemovalBegun != 0 || context->Removed != 0;
}

NTSTATUS AcquireController(DeviceContext* context, LONG owner, ULONGLONG bound) {
    const ULONGLONG start = KeQueryInterruptTime();
    // The sleeps make the bound in time; the count is a second bound should the clock not be seen
    // to move (each sleep lasts at least a millisecond).
    const ULONGLONG attemptLimit = bound / 10000 + 1;
    for (ULONGLONG attempt = 0;; ++attempt) {
        if (owner != kOwnerRemoval && ExchangeAborted(context)) {
            return STATUS_DELETE_PENDING;
        }
        if (TakeController(context, owner)) {
            return STATUS_SUCCESS;
        }
        if (KeGetCurrentIrql() >= DISPATCH_LEVEL || KeQueryInterruptTime() - start >= bound ||
            attempt >= attemptLimit) {
            return STATUS_DEVICE_BUSY;
        }
        LARGE_INTEGER interval;
        interval.QuadPart = -10000; // 1 ms, relative (a clock tick in practice)
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
}

void ReleaseController(DeviceContext* context) {
    for (ULONG round = 1;; ++round) {
        SendDeferredWrites(context);
        InterlockedExchange(&context->ControllerOwner, kOwnerNone);
        // A write deferred after the last look found the controller still held. Past the rounds it
        // waits for the next path that takes the controller.
        if (round >= kReleaseRounds || !DeferredWritesWaiting(context) ||
            !TakeController(context, kOwnerEngine)) {
            return;
        }
    }
}

void SendQueuedPadWrites(DeviceContext* context) {
    if (NT_SUCCESS(AcquireController(context, kOwnerEngine, kControllerWaitDetection))) {
        ReleaseController(context); // sends what waits, in order
    }
}

void HoldControllerForRemoval(DeviceContext* context) {
    if (context->ControllerOwner == kOwnerRemoval) {
        return;
    }
    AcquireController(context, kOwnerRemoval, kControllerWaitDetection);
}

NTSTATUS WritePadRegister(DeviceContext* context, UCHAR reg, UCHAR value) {
    return QueuePadWrite(context, 0x11, reg, value);
}

NTSTATUS WritePadCommand19(DeviceContext* context, UCHAR value) {
    return QueuePadWrite(context, 0x19, 0x06, value);
}

// ---- Work-item routines ---------------------------------------------------------------------------

namespace {

enum DetectOutcome {
    DetectNoAnswer,  // the exchange did not open or the device did not answer its reset
    DetectFailed,    // the reset was answered, the identification broke off (a garbled stream)
    DetectCompleted, // identified: a touchpad in absolute mode, or a plain mouse
};

// Rounds of detection after a broken-off identification, and the pause between them: the pad
// answered its reset, so it is there; a stream garbled once should not cost its gestures until
// its next reset.
constexpr ULONG kDetectRounds = 3;
constexpr LONGLONG kDetectRetryPause = 100 * 10000LL; // 100 ms, in 100 ns units

// Steps shared by initialisation and re-initialisation: identify the device and switch a touchpad
// to absolute mode, inside one exchange.
DetectOutcome DetectInExchange(DeviceContext* context) {
    DetectOutcome outcome = DetectNoAnswer;
    if (BeginExchange(context) == STATUS_SUCCESS) {
        const bool answered = ResetPad(context) == STATUS_SUCCESS;
        context->ControllerMode = 0;
        context->Multiplexed = 0; // the controller is driven in single-port mode
        outcome = answered ? DetectFailed : DetectNoAnswer;
        if (ReadDeviceId(context, 0) == STATUS_SUCCESS) {
            const NTSTATUS signature = SignatureQuery(context, 0);
            if (signature == STATUS_NOT_SUPPORTED) {
                outcome = DetectCompleted; // a plain mouse
            } else if (signature == STATUS_SUCCESS && context->Ports[0].Present == 1 &&
                       context->ActivePort == 0) {
                // All three queries go out whatever the first answers: each fills its own reply.
                const bool query2 = NT_SUCCESS(Query(context, 0, 2));
                const bool query1 = NT_SUCCESS(Query(context, 0, 1));
                const bool query0 = NT_SUCCESS(Query(context, 0, 0));
                const bool queried = query2 && query1 && query0;
                IdentifyModel(context, 0);
                if (context->Ports[0].ModelCode != kModelPlainMouse) {
                    EnterAbsoluteMode(context, 0);
                }
                // A model outside the table stays a plain mouse: that is an answer, not a failure.
                const bool absolute = context->Ports[0].PortKind >= ABSOLUTE_REPORT;
                if (queried && (context->Ports[0].ModelCode == kModelPlainMouse || absolute)) {
                    outcome = DetectCompleted;
                }
            }
        }
    }
    EndExchange(context);
    return outcome;
}

// Detection, again after a pause while the identification breaks off; after the last round the
// device stays what the last round made of it (a plain mouse when nothing was identified). The
// controller is held by the caller for all rounds.
void DetectRounds(DeviceContext* context) {
    for (ULONG round = 1;; ++round) {
        if (DetectInExchange(context) != DetectFailed || round >= kDetectRounds || context->Removed != 0 ||
            context->RemovalBegun != 0) {
            return;
        }
        LARGE_INTEGER pause;
        pause.QuadPart = -kDetectRetryPause;
        KeDelayExecutionThread(KernelMode, FALSE, &pause);
    }
}

} // namespace

void InitializeDevice(DeviceContext* context) {
    context->DeviceReady = 1; // the interrupt hook assembles packets from now on
    // Buttons the class driver saw go down before the pad reset are released now: no up report
    // would follow from the pad.
    ReleaseHeldButtons(context);
    // The log, the modes and InitComplete change only with the controller held: an exchange still
    // running must not see its log entries or its port's mode cleared half-way, and a detection that
    // never ran (the controller stayed busy, or the device is going) must not claim to have run.
    if (!NT_SUCCESS(AcquireController(context, kOwnerDetection, kControllerWaitDetection))) {
        return;
    }
    context->CommandLogCount = 0;
    RtlZeroMemory(context->CommandLog, sizeof(context->CommandLog));
    for (ULONG port = 0; port < kPortCount; ++port) {
        context->Ports[port].ModeValue = 0;
        context->Ports[port].PortKind = 0;
    }
    DetectRounds(context);
    ReleaseController(context);
    context->InitComplete = 1;
}

void ReinitializeDevice(DeviceContext* context) {
    ReleaseHeldButtons(context);
    if (NT_SUCCESS(AcquireController(context, kOwnerDetection, kControllerWaitDetection))) {
        DetectRounds(context);
        ReleaseController(context);
    }
    // ZYRSolvane_Detect_UI (user mode sends its settings again), from a DPC like every other signal,
    // so that re-opening the event groups can wait for every user of the old events.
    RequestSolvaneSignal(context, zyr::ZYRSolvane_Detect_UI);
    context->ResetMarkerSeen = 0;
}
