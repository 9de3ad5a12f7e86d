// The auxiliary-port byte stream.
//
// The i8042 port driver calls IsrHook once per byte from the auxiliary device, at device interrupt
// level. Before the pad is initialised the hook only watches the port driver's mouse reset for the
// reset answer (ResetWatch) and hands the rest to the port driver. During a command exchange it
// captures every byte into RawCapture for the passive-level reader in port_protocol.cpp. While the
// pad runs it assembles packets in AssemblyBytes, sliding a window one byte at a time over an
// invalid packet until the stream is aligned again, and writes every valid packet into PacketRing.
// The port driver's MouseState variable serves as the byte index: the port driver does not look at
// it while the hook consumes the bytes, and the hook writes the next position back into it.
//
// Hazards: the ring, AssemblyBytes and the flags are shared with DPC-level readers without a lock;
// the ring's size is the slack. The timer DPCs also write the ring through QueuePacket, so they go
// through InjectSyntheticPacket (frame.cpp), which runs the write in step with this hook. Everything here
// runs at interrupt level: no waiting, no allocation, constant work per byte.
#include "driver/port_stream.h"

namespace {

inline UCHAR Bit(UCHAR value, int n) {
    return static_cast<UCHAR>((value >> n) & 1);
}

// True when the 1 bits of data plus the parity bit are odd in number.
bool OddParity(UCHAR data, UCHAR parityBit) {
    // The bits folded onto bit 0 by exclusive or: bit 0 ends up the parity of all eight.
    unsigned folded = data;
    folded ^= folded >> 4;
    folded ^= folded >> 2;
    folded ^= folded >> 1;
    return ((folded ^ parityBit) & 1) == 1;
}

UCHAR ActiveModel(DeviceContext* context) {
    return ActivePortInfo(context).ModelCode;
}

// The pad is sending relative packets again (it has fallen back from absolute mode): let one reset
// marker through so that the handlers re-initialise it.
void QueueInlineResetMarker(DeviceContext* context, UCHAR kind) {
    context->ResetMarkerSeen = 1;
    RtlZeroMemory(context->SyntheticBytes, sizeof(context->SyntheticBytes));
    context->SyntheticBytes[0] = 0x3C;
    if (kind == kPacketKindFourByte) {
        context->SyntheticBytes[1] = 0xF0;
    } else {
        context->SyntheticBytes[3] = 0x08;
    }
    QueuePacket(context, context->SyntheticBytes, kind);
}

// The pad reset itself while running (reset answer 0xAA 0x00): it has left absolute mode. The ring
// starts over with a reset marker so that the handlers re-initialise the pad.
[[gnu::noinline]] void QueueResetAnswerMarker(DeviceContext* context) {
    context->LastPortByte[0] = 0;
    ResetPacketRing(context);
    context->ResetMarkerSeen = 1;
    UCHAR kind = BuildResetMarker(context, context->SyntheticBytes);
    QueuePacket(context, context->SyntheticBytes, kind);
    for (ULONG port = 0; port < kPortCount; ++port) {
        context->Ports[port].BytePosition = 0;
    }
}

// A command exchange is running: the byte goes to RawCapture for the passive-level reader.
[[gnu::noinline]] void CaptureRawByte(DeviceContext* context, UCHAR b) {
    LONG write = context->RawCaptureWrite;
    context->RawCapture[static_cast<ULONG>(write) < kRawCaptureSize ? write : 0] = b;
    if (InterlockedIncrement(&context->RawCaptureWrite) >= static_cast<LONG>(kRawCaptureSize)) {
        InterlockedExchange(&context->RawCaptureWrite, 0);
    }
}

// Before the pad is initialised: only the port driver's own reset of the mouse counts.
[[gnu::noinline]] void WatchPortReset(DeviceContext* context, UCHAR b, PUCHAR byte, PMOUSE_STATE mouseState,
                                      PMOUSE_RESET_SUBSTATE resetSubState) {
    if (static_cast<ULONG>(*mouseState) != kMouseStateResetting) {
        return;
    }
    bool watch = true;
    if (b == 0xAA) {
        context->ResetWatch[0] = 0xAA;
        context->ResetWatch[1] = 0xFF;
    } else if (b == 0x00) {
        if (context->ResetWatch[0] != 0xAA) {
            watch = false;
        } else {
            context->ResetWatch[1] = 0x00;
        }
    }
    if (watch && context->ResetWatch[0] == 0xAA && context->ResetWatch[1] == 0x00) {
        // The port driver takes the reset answer as the acknowledgement of its sampling-rate value
        // and skips its own identification; the filter identifies the device itself from the work
        // item.
        context->ResetWatch[0] = 0xFF;
        context->ResetWatch[1] = 0xFF;
        *resetSubState = static_cast<MOUSE_RESET_SUBSTATE>(kResetSubStateSamplingRateValueAck);
        *byte = 0xFA;
        IoRequestDpc(context->SelfDevice, nullptr, nullptr);
    }
}

// A byte the filter does not consume: the hook that was installed before ours sees it, then the
// port driver.
[[gnu::noinline]] BOOLEAN PassOn(DeviceContext* context, PMOUSE_INPUT_DATA currentInput,
                                 POUTPUT_PACKET currentOutput, UCHAR statusByte, PUCHAR byte,
                                 PBOOLEAN continueProcessing, PMOUSE_STATE mouseState,
                                 PMOUSE_RESET_SUBSTATE resetSubState) {
    if (context->UpperIsrHook != nullptr) {
        if (!context->UpperIsrHook(context->UpperIsrContext, currentInput, currentOutput, statusByte, byte,
                                   continueProcessing, mouseState, resetSubState)) {
            return FALSE;
        }
        if (*continueProcessing == 0) {
            return TRUE;
        }
    }
    *continueProcessing = TRUE;
    return TRUE;
}

// Bytes of a running pad. Returns true when the byte is consumed. Runs for every byte: the
// assemblers are compiled into it, and the bytes inside a packet touch only AssemblyBytes and the
// positions; the rare cases (reset answer, raw capture) and the queueing of a whole packet are
// calls.
[[gnu::flatten]] inline bool RunAssembler(DeviceContext* context, UCHAR b, PMOUSE_STATE mouseState) {
    // A reset answer while running: the pad has reset itself and left absolute mode.
    if (b == 0x00 && context->LastPortByte[0] == 0xAA && context->ResetMarkerSeen == 0 &&
        context->RawCaptureMode == 0) {
        QueueResetAnswerMarker(context);
        return true;
    }
    context->LastPortByte[0] = b;

    if (context->RawCaptureMode == 1) {
        CaptureRawByte(context, b);
        return true;
    }

    PortDeviceInfo& port0 = context->Ports[0];
    const ULONG index = static_cast<ULONG>(*mouseState);
    const ULONG next = index + 1 >= 4 ? 0 : index + 1;

    AssemblerStep step;
    UCHAR kind;
    if (port0.ModelCode == kModelPlainMouse) {
        kind = kPacketKindRelative;
        step = AssembleThreeByte(context, b, index, next);
    } else if (port0.PortKind == ABSOLUTE_REPORT) {
        kind = kPacketKindSixByte;
        step = AssembleSixByte(context, b, index, next);
    } else if (port0.PortKind == ABSOLUTE_REPORT_4BYTE) {
        kind = kPacketKindFourByte;
        step = AssembleFourByte(context, b, index, next);
    } else {
        port0.BytePosition = next;
        return false;
    }
    port0.BytePosition = step.Position;
    if (step.Complete) {
        QueuePacket(context, context->AssemblyBytes, kind);
    }
    *mouseState = static_cast<MOUSE_STATE>(step.Position);
    return true;
}

} // namespace

ULONG PacketKindLength(UCHAR kind) {
    switch (kind) {
    case kPacketKindRelative:
        return 3;
    case kPacketKindSixByte:
        return 6;
    case kPacketKindFourByte:
        return 4;
    default:
        return 0;
    }
}

namespace {

// Every byte that only extends the packet being assembled, for a running pad outside a command
// exchange: the byte goes into AssemblyBytes and the position moves on, exactly as the assembler
// would do it. Returns false, having changed nothing, for every other byte (the last byte of a
// packet, a possible reset answer, raw capture, a position out of step); HookByte handles those.
inline bool TryInnerPacketByte(DeviceContext* context, UCHAR b, PMOUSE_STATE mouseState) {
    if (context->DeviceReady == 0 || context->RawCaptureMode != 0 ||
        (b == 0x00 && context->LastPortByte[0] == 0xAA && context->ResetMarkerSeen == 0)) {
        return false;
    }
    PortDeviceInfo& port0 = context->Ports[0];
    const ULONG index = static_cast<ULONG>(*mouseState);
    ULONG position = index + 1;
    UCHAR* p = context->AssemblyBytes;
    if (port0.ModelCode == kModelPlainMouse) {
        if (index >= 2) {
            return false;
        }
        p[index] = b;
    } else if (port0.PortKind == ABSOLUTE_REPORT) {
        if (context->AssemblyPhase == 0 && index < 3) {
            p[index] = b;
            if (index == 2) {
                context->AssemblyPhase = 1;
                position = 0;
            }
        } else if (context->AssemblyPhase == 1 && index < 2) {
            p[3 + index] = b;
        } else {
            return false;
        }
    } else if (port0.PortKind == ABSOLUTE_REPORT_4BYTE) {
        if (index >= 3) {
            return false;
        }
        p[index] = b;
    } else {
        return false;
    }
    context->LastPortByte[0] = b;
    port0.BytePosition = position;
    *mouseState = static_cast<MOUSE_STATE>(position);
    return true;
}

[[gnu::noinline]] BOOLEAN HookByte(DeviceContext* context, PMOUSE_INPUT_DATA currentInput,
                                   POUTPUT_PACKET currentOutput, UCHAR statusByte, PUCHAR byte,
                                   PBOOLEAN continueProcessing, PMOUSE_STATE mouseState,
                                   PMOUSE_RESET_SUBSTATE resetSubState) {
    const UCHAR b = *byte;
    if (context->DeviceReady == 0) {
        WatchPortReset(context, b, byte, mouseState, resetSubState);
    } else if (RunAssembler(context, b, mouseState)) {
        return TRUE; // consumed: ContinueProcessing stays as the port driver set it
    }
    return PassOn(context, currentInput, currentOutput, statusByte, byte, continueProcessing, mouseState,
                  resetSubState);
}

} // namespace

BOOLEAN IsrHook(PVOID isrContext, PMOUSE_INPUT_DATA currentInput, POUTPUT_PACKET currentOutput,
                UCHAR statusByte, PUCHAR byte, PBOOLEAN continueProcessing, PMOUSE_STATE mouseState,
                PMOUSE_RESET_SUBSTATE resetSubState) {
    DeviceContext* context = FilterContextOf(static_cast<PDEVICE_OBJECT>(isrContext));
    if (context == nullptr) {
        *continueProcessing = TRUE;
        return TRUE;
    }
    if (TryInnerPacketByte(context, *byte, mouseState)) {
        return TRUE; // consumed: ContinueProcessing stays as the port driver set it
    }
    return HookByte(context, currentInput, currentOutput, statusByte, byte, continueProcessing, mouseState,
                    resetSubState);
}

bool AssembleRunningPadByte(DeviceContext* context, UCHAR b, PMOUSE_STATE mouseState) {
    return RunAssembler(context, b, mouseState);
}

void QueuePacket(DeviceContext* context, const UCHAR* source, UCHAR kind) {
    const ULONG length = PacketKindLength(kind);
    // The write position is published once the whole packet is in the ring.
    ULONG write = context->PacketRingWrite < kPacketRingSize ? context->PacketRingWrite : 0;
    if (kind == kPacketKindSixByte && write <= kPacketRingSize - 6) {
        // The common case, a 6-byte packet that does not reach the ring's end, in one straight run.
        PacketRingEntry* entry = &context->PacketRing[write];
        for (ULONG k = 0; k < 6; ++k) {
            entry[k].Data = source[k];
            entry[k].Kind = kind;
            entry[k].Index = k < 3 ? k : k - 3;
        }
        write += 6;
        context->PacketRingWrite = write >= kPacketRingSize ? 0 : write;
        if (context->QueueMousePacket != nullptr) {
            context->QueueMousePacket(context->CallContext);
        }
        return;
    }
    for (ULONG k = 0; k < length; ++k) {
        PacketRingEntry& entry = context->PacketRing[write];
        entry.Data = source[k];
        entry.Kind = kind;
        entry.Index = kind == kPacketKindSixByte && k >= 3 ? k - 3 : k;
        ++write;
        if (write >= kPacketRingSize) {
            write = 0;
        }
    }
    context->PacketRingWrite = write;
    if (context->QueueMousePacket != nullptr) {
        context->QueueMousePacket(context->CallContext);
    }
}

void ResetPacketRing(DeviceContext* context) {
    context->PacketRingLastRead = -1;
    context->PacketRingWrite = 0;
    context->PacketRingRead = 0;
    for (ULONG i = kPacketRingSize - 12; i < kPacketRingSize; ++i) {
        context->PacketRing[i].Data = 0;
    }
}

UCHAR BuildResetMarker(DeviceContext* context, UCHAR bytes[6]) {
    const UCHAR model = context->Ports[0].ModelCode;
    for (int k = 0; k < 6; ++k) {
        bytes[k] = 0;
    }
    if (model == 1 || model == 2) {
        bytes[0] = 0xC8;
        return kPacketKindRelative;
    }
    bytes[0] = 0x3C;
    if (model == 0x20 || model == 0x21) {
        bytes[1] = 0xF0;
        return kPacketKindFourByte;
    }
    bytes[3] = 0x08;
    return kPacketKindSixByte;
}

bool PacketValidForModel(UCHAR model, const UCHAR p[6]) {
    switch (model) {
    case 0x20:
    case 0x21: {
        const bool markBit = Bit(p[0], 3) == 1;
        if (markBit != (model == 0x20)) {
            return false;
        }
        return OddParity(p[1], Bit(p[0], 4)) && OddParity(p[2], Bit(p[0], 5)) &&
               OddParity(p[3], Bit(p[0], 2));
    }
    case 0x30:
        if ((p[0] & 0xC0) != 0x80) {
            return (p[0] & 0x3C) == 0x3C && (p[1] & 0xF0) == 0 && (p[3] & 0x3E) == 0x38 && (p[4] & 0xF0) == 0;
        }
        return (p[0] & 0x0C) == 0x0C && (p[3] & 0x0E) == 0x08;
    default:
        return (p[0] & 0x0C) == 0x04 && (p[3] & 0x0E) == 0x02;
    }
}

bool RelativePacketTest(UCHAR s, UCHAR x, UCHAR y) {
    const bool signsMatch = Bit(s, 5) == Bit(y, 7) && Bit(s, 4) == Bit(x, 7);
    if ((s & 0xCF) == 0x08 && signsMatch && Bit(y, 6) == Bit(y, 7) && Bit(x, 6) == Bit(x, 7)) {
        return true;
    }
    return (s & 0x0F) > 8 && signsMatch && x == 0 && y == 0;
}

bool RelativeThreeByteValid(const UCHAR p[3]) {
    return (p[0] & 0xC8) == 0x08 && Bit(p[0], 4) == Bit(p[1], 7) && Bit(p[0], 5) == Bit(p[2], 7);
}

AssemblerStep AssembleThreeByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position) {
    UCHAR* p = context->AssemblyBytes;
    if (index < 2) {
        p[index] = b;
        return {position, false};
    }
    if (index == 2) {
        p[2] = b;
        if (RelativeThreeByteValid(p)) {
            return {0, true};
        }
        p[0] = p[1];
        p[1] = p[2];
        return {2, false};
    }
    return {position, true};
}

AssemblerStep AssembleFourByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position) {
    UCHAR* p = context->AssemblyBytes;
    if (index < 3) {
        p[index] = b;
        return {position, false};
    }
    if (index == 3) {
        p[3] = b;
        if (PacketValidForModel(ActiveModel(context), p)) {
            return {0, true};
        }
        ULONG next = 3;
        if (RelativePacketTest(p[1], p[2], p[3]) && context->ResetMarkerSeen == 0) {
            QueueInlineResetMarker(context, kPacketKindFourByte);
            next = 0;
        }
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        return {next, false};
    }
    return {position, true};
}

AssemblerStep AssembleSixByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position) {
    UCHAR* p = context->AssemblyBytes;
    if (context->AssemblyPhase == 0 && index < 3) {
        p[index] = b;
        if (index == 2) {
            context->AssemblyPhase = 1;
            return {0, false};
        }
        return {position, false};
    }
    if (context->AssemblyPhase == 1 && index < 3) {
        p[3 + index] = b;
        if (index < 2) {
            return {position, false};
        }
        if (PacketValidForModel(ActiveModel(context), p)) {
            context->AssemblyPhase = 0;
            return {0, true};
        }
        ULONG next = 2;
        if (RelativePacketTest(p[3], p[4], p[5]) && context->ResetMarkerSeen == 0) {
            QueueInlineResetMarker(context, kPacketKindSixByte);
            next = 0;
            context->AssemblyPhase = 0;
        }
        for (int k = 0; k < 5; ++k) {
            p[k] = p[k + 1];
        }
        return {next, false};
    }
    return {position, true};
}
