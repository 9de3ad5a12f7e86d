// The command channel from user mode: DeviceIoControl on "\\.\ZYR" through the kernel stand-in's
// I/O manager (system buffer copied in and out, IRP built and completed) to the control device,
// which runs the command under CommandMutex. Requests run at PASSIVE_LEVEL in the caller's thread,
// so the ISR and DPC budgets do not apply; the figure is the cost of one settings change.
#include <cstdint>
#include <vector>

#include "bench/direct_feed.h"
#include "shared/command_buffer.h"

#include <benchmark/benchmark.h>

namespace {

struct Channel {
    drive::DirectFeed feed;
    std::uintptr_t handle = 0;
    zyr::CommandBuffer buffer{};

    Channel() : feed(sim::NotebookConfig{}) {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        handle = km::UserCreateFile(zyr::kControlDeviceUserPath, &status);
    }
    ~Channel() {
        if (handle != 0) {
            km::UserCloseFile(handle);
        }
    }
    // One request as the command library sends it: the buffer cleared, code and payload written, the
    // same buffer as input and output.
    NTSTATUS Send(std::uint8_t command, const std::uint8_t* payload, std::uint32_t length) {
        zyr::PrepareRequest(buffer, command);
        if (length != 0) {
            zyr::SetPayload(buffer, payload, length);
        }
        ULONG returned = 0;
        return km::UserDeviceIoControl(handle, zyr::kCommandIoControlCode, buffer.Bytes,
                                       zyr::kCommandBufferSize, buffer.Bytes, zyr::kCommandBufferSize,
                                       &returned);
    }
};

// SwapButton off: the smallest command that changes driver state.
void BM_Channel_RoundTrip(benchmark::State& state) {
    km::ResetMachine();
    Channel channel;
    if (channel.handle == 0) {
        state.SkipWithError("\\\\.\\ZYR could not be opened");
        return;
    }
    const std::uint8_t off = 0;
    const NTSTATUS first = channel.Send(zyr::CmdSwapButton, &off, zyr::kSwitchLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel.Send(zyr::CmdSwapButton, &off, zyr::kSwitchLength));
    }
    // A refusal is measured as well, but the figure then means the refusal's round trip.
    state.counters["status"] = static_cast<double>(static_cast<std::uint32_t>(first));
    if (first != STATUS_SUCCESS) {
        state.SetLabel("the control device refused the request");
    }
}
BENCHMARK(BM_Channel_RoundTrip);

// The settings download the command library sends after reading the registry: master enables,
// slave enables, the 41-byte pad block and the second device's block, one request each.
void BM_Channel_SettingsDownload(benchmark::State& state) {
    km::ResetMachine();
    Channel channel;
    if (channel.handle == 0) {
        state.SkipWithError("\\\\.\\ZYR could not be opened");
        return;
    }
    const std::uint8_t master[zyr::kMasterEnablesLength] = {1, 1, 1, 1};
    const std::uint8_t slave[zyr::kSlaveEnablesLength] = {1, 0, 0, 0};
    std::uint8_t pad[zyr::kPadSettingsLength] = {};
    for (std::uint32_t i = 0; i < zyr::kPadSettingsLength; ++i) {
        pad[i] = static_cast<std::uint8_t>(i % 3);
    }
    const std::uint8_t aux[zyr::kAuxSettingsLength] = {0, 0, 0, 0};
    NTSTATUS worst = STATUS_SUCCESS;
    for (auto _ : state) {
        NTSTATUS s[4] = {channel.Send(zyr::CmdSetMasterEnables, master, sizeof master),
                         channel.Send(zyr::CmdSetSlaveEnables, slave, sizeof slave),
                         channel.Send(zyr::CmdSetPadSettings, pad, sizeof pad),
                         channel.Send(zyr::CmdSetAuxSettings, aux, sizeof aux)};
        for (NTSTATUS one : s) {
            worst = one != STATUS_SUCCESS ? one : worst;
        }
    }
    state.counters["requests"] = 4;
    if (worst != STATUS_SUCCESS) {
        state.SetLabel("the control device refused a request");
    }
}
BENCHMARK(BM_Channel_SettingsDownload);

} // namespace
