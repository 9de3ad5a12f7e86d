// The auxiliary-port byte stream: the interrupt hook, packet assembly and the PacketRing.
#pragma once

#include "driver/device_context.h"

// The value the hook writes into the port driver's reset sub-state when it has seen the reset
// answer: "expecting the acknowledgement of the sampling-rate value". Written by number because
// the headers of different kits number this enumeration differently.
constexpr ULONG kResetSubStateSamplingRateValueAck = 31;

// The port driver's MouseState value while it resets the mouse.
constexpr ULONG kMouseStateResetting = 5;

// Interrupt hook installed in place of the port driver's (see the hook request in frame.cpp).
BOOLEAN IsrHook(PVOID isrContext, PMOUSE_INPUT_DATA currentInput, POUTPUT_PACKET currentOutput,
                UCHAR statusByte, PUCHAR byte, PBOOLEAN continueProcessing, PMOUSE_STATE mouseState,
                PMOUSE_RESET_SUBSTATE resetSubState);

// Byte count of a packet kind (0: 3, 4: 6, 5: 4; anything else 0).
ULONG PacketKindLength(UCHAR kind);

// Writes the packet in source (AssemblyBytes or SyntheticBytes) to the ring and asks the port driver
// to queue a report. Runs at interrupt level: in the hook, or from a DPC through
// InjectSyntheticPacket (frame.h), which synchronises with the hook.
void QueuePacket(DeviceContext* context, const UCHAR* source, UCHAR kind);

void ResetPacketRing(DeviceContext* context);

// The reset marker for the model of port 0, written into bytes; returns its packet kind.
UCHAR BuildResetMarker(DeviceContext* context, UCHAR bytes[6]);

// Packet tests, exposed for the unit tests.
bool PacketValidForModel(UCHAR model, const UCHAR packet[6]);
bool RelativePacketTest(UCHAR s, UCHAR x, UCHAR y);
bool RelativeThreeByteValid(const UCHAR packet[3]);

// One byte of a running pad through the assembler's full step, the hook's path for every byte it
// does not take inline (exposed for the tests). True when the byte is consumed.
bool AssembleRunningPadByte(DeviceContext* context, UCHAR b, PMOUSE_STATE mouseState);

// Result of one byte given to an assembler.
struct AssemblerStep {
    ULONG Position; // the next byte position
    bool Complete;  // AssemblyBytes holds a packet to queue
};
AssemblerStep AssembleThreeByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position);
AssemblerStep AssembleFourByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position);
AssemblerStep AssembleSixByte(DeviceContext* context, UCHAR b, ULONG index, ULONG position);
