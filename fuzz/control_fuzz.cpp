// Command buffers into the control device: any command code, sub-code, payload length and payload,
// wrong buffer lengths and a wrong control code, several requests in a row on a running notebook.
//
// Input: up to 16 requests, each a command byte, a sub-code byte, a length byte N, a flag byte and
// then min(N, 128) payload bytes. Flags: 1 input length one short, 2 output length one short, 4 a
// different control code, 8 every other byte of the buffer 0xFF instead of 0, 16 run the clock for
// 50 ms afterwards, 32 a genuine touch on the pad afterwards.
// Beyond the sanitizers: the status is one the channel may return; a refused request (code, sizes)
// copies nothing back; a settings command writes inside its own part of SettingsBlock and never
// past the block (the fields behind it are compared, which AddressSanitizer cannot see inside one
// record); the per-application switches change only with N <= 5.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "fuzz/fuzz_support.h"
#include "shared/command_buffer.h"

namespace {

constexpr ULONG kEngineSettingsIndex = 95;

bool AllowedStatus(NTSTATUS status) {
    return status == STATUS_SUCCESS || status == STATUS_UNSUCCESSFUL || status == STATUS_TIMEOUT ||
           status == STATUS_INVALID_DEVICE_REQUEST || status == STATUS_INVALID_BUFFER_SIZE ||
           status == STATUS_INVALID_PARAMETER;
}

// The part of SettingsBlock a command may write, [first, last).
void SettingsRange(std::uint8_t command, ULONG* first, ULONG* last) {
    *first = 0;
    *last = 0;
    switch (command) {
    case zyr::CmdSetMasterEnables:
        *first = zyr::kMasterEnablesBase;
        *last = *first + zyr::kMasterEnablesLength;
        break;
    case zyr::CmdSetSlaveEnables:
        *first = zyr::kSlaveEnablesBase;
        *last = *first + zyr::kSlaveEnablesLength;
        break;
    case zyr::CmdSetPadSettings:
        *first = zyr::kPadSettingsBase;
        *last = *first + zyr::kPadSettingsLength;
        break;
    case zyr::CmdSetAuxSettings:
        *first = zyr::kAuxSettingsBase;
        *last = *first + zyr::kAuxSettingsLength;
        break;
    case zyr::CmdSmartMotionSlowDown:
        *first = kSettingsBlockSize - 1; // the slow-down byte
        *last = kSettingsBlockSize;
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FaultsAreFatal();
    fuzz::Cursor in(data, size);
    km::ResetMachine();
    {
        drive::DirectFeed feed(sim::NotebookConfig{});
        DeviceContext* context = feed.Context();
        fuzz::Check(context != nullptr, "the filter is running");
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        const std::uintptr_t handle = km::UserCreateFile(zyr::kControlDeviceUserPath, &status);
        fuzz::Check(handle != 0 && status == STATUS_SUCCESS, "\\\\.\\ZYR opens");

        auto buffer = std::make_unique<zyr::CommandBuffer>();
        for (int request = 0; request < 16 && !in.Empty(); ++request) {
            const std::uint8_t command = in.Next();
            const std::uint8_t subCode = in.Next();
            const std::uint8_t length = in.Next();
            const std::uint8_t flags = in.Next();
            std::memset(buffer->Bytes, (flags & 8) != 0 ? 0xFF : 0, sizeof buffer->Bytes);
            buffer->Bytes[zyr::offset::Command] = command;
            buffer->Bytes[zyr::offset::SubCode] = subCode;
            buffer->Bytes[zyr::offset::PayloadLength] = length;
            for (std::uint32_t k = 0; k < length && k < zyr::kPayloadCapacity; ++k) {
                buffer->Bytes[zyr::offset::Payload + k] = in.Next();
            }
            const ULONG inLength = zyr::kCommandBufferSize - ((flags & 1) != 0 ? 1 : 0);
            const ULONG outLength = zyr::kCommandBufferSize - ((flags & 2) != 0 ? 1 : 0);
            const ULONG code = (flags & 4) != 0 ? zyr::kCommandIoControlCode + 4 : zyr::kCommandIoControlCode;

            UCHAR settingsBefore[kSettingsBlockSize];
            std::memcpy(settingsBefore, context->SettingsBlock, sizeof settingsBefore);
            UCHAR switchesBefore[sizeof context->AppGestureSwitches];
            std::memcpy(switchesBefore, context->AppGestureSwitches, sizeof switchesBefore);
            const UCHAR behind[3] = {context->DeviceReady, context->ResetMarkerSeen, context->ResetWatch[0]};
            zyr::CommandBuffer* sent = buffer.get();
            const std::uint8_t sentFirst = sent->Bytes[0];

            ULONG returned = 0xFFFFFFFF;
            status = km::UserDeviceIoControl(handle, code, sent->Bytes, inLength, sent->Bytes, outLength,
                                             &returned);
            fuzz::Check(AllowedStatus(status), "status is one the channel returns");
            const bool refused = (flags & 7) != 0;
            if (refused) {
                fuzz::Check(status == STATUS_INVALID_BUFFER_SIZE || status == STATUS_INVALID_DEVICE_REQUEST,
                            "a wrong code or length is refused");
                fuzz::Check(returned == 0 && sent->Bytes[0] == sentFirst,
                            "a refused request copies nothing back");
            }
            if (!refused && command >= zyr::kCommandCodeCount) {
                fuzz::Check(status == STATUS_INVALID_DEVICE_REQUEST, "an unknown command is refused");
            }
            ULONG first = 0;
            ULONG last = 0;
            if (!refused) {
                SettingsRange(command, &first, &last);
            }
            for (ULONG i = 0; i < kSettingsBlockSize; ++i) {
                // Byte 95 belongs to the engine, which may run while a light command waits for the pad.
                if ((i < first || i >= last) && i != kEngineSettingsIndex) {
                    fuzz::Check(context->SettingsBlock[i] == settingsBefore[i],
                                "a command writes only its own part of the settings block");
                }
            }
            fuzz::Check(context->DeviceReady == behind[0] && context->ResetMarkerSeen == behind[1] &&
                            context->ResetWatch[0] == behind[2],
                        "nothing behind the settings block is written");
            if (refused || command != zyr::CmdAPGestureSelect || length > zyr::kAppGestureSwitchCount) {
                fuzz::Check(std::memcmp(switchesBefore, context->AppGestureSwitches, sizeof switchesBefore) ==
                                0,
                            "the per-application switches change only with N <= 5");
            }

            if ((flags & 16) != 0) {
                feed.Run(50 * vclock::kMillisecond);
            }
            if ((flags & 32) != 0 && context->DeviceReady == 1) {
                const std::uint8_t model = context->Ports[0].ModelCode;
                for (const auto& packet : drive::EncodeStroke(model, drive::Stroke::Tap)) {
                    feed.Bytes(packet);
                    feed.Run(drive::kReportPeriod);
                }
            }
            fuzz::Check(feed.IndexesInRange(), "indexes in range");
            fuzz::Check(feed.BadButtonReports() == 0, "reports carry only the six known button flags");
        }
        feed.Run(2 * vclock::kSecond);
        km::UserCloseFile(handle);
    }
    km::ResetMachine();
    return 0;
}
