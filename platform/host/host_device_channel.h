// The simulated desktop's device channel: the device port over the kernel stand-in.
//
// CreateFileA resolves "\\.\X" through the stand-in's symbolic links and sends IRP_MJ_CREATE to the
// device; DeviceIoControl sends IRP_MJ_DEVICE_CONTROL with a system buffer, exactly as the I/O
// manager does for a buffered control code; CloseHandle sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE. A
// call succeeds when the driver's status is a success status, as Win32 reports it.
//
// Every call is recorded (the request bytes, the status the driver returned and the bytes it handed
// back), so a test or the simulator's timeline sees what user mode asked of the driver. The record
// keeps the last kCallRecordLimit calls (each request carries two buffers of some 56 KiB, so a long
// simulator run must not keep them all) and lives until ClearCalls.
// A test or the simulator may make the driver refuse chosen requests (SetRefusal).
// Calls are serialised by one mutex: the control center calls the library from several threads,
// and the stand-in's machine is single-threaded.
#pragma once

#include "platform/ports/device_channel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct DeviceCall {
    enum class Kind { Create, IoControl, Close };
    Kind kind = Kind::Create;
    ports::FileHandle handle = ports::kInvalidHandleValue; // Create: the handle returned
    std::string path;                                      // Create
    std::uint32_t desiredAccess = 0, shareMode = 0, creationDisposition = 0, flags = 0; // Create
    std::uint32_t ioControlCode = 0;                                                    // IoControl
    std::vector<std::uint8_t> input;  // IoControl: the input bytes
    std::uint32_t outputLength = 0;   // IoControl
    std::vector<std::uint8_t> output; // IoControl: the bytes handed back
    std::int32_t status = 0;          // the driver's NTSTATUS
    bool succeeded = false;           // what the Win32 call returned
};

class HostDeviceChannel final : public ports::DeviceChannel {
public:
    ports::FileHandle CreateFileA(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                  std::uint32_t creationDisposition,
                                  std::uint32_t flagsAndAttributes) override;
    ports::Bool DeviceIoControl(ports::FileHandle device, std::uint32_t ioControlCode, const void* inBuffer,
                                std::uint32_t inBufferSize, void* outBuffer, std::uint32_t outBufferSize,
                                std::uint32_t* bytesReturned) override;
    ports::Bool CloseHandle(ports::FileHandle handle) override;

    static constexpr std::size_t kCallRecordLimit = 256;

    std::vector<DeviceCall> Calls() const; // oldest first, at most kCallRecordLimit
    void ClearCalls();
    std::size_t OpenHandleCount() const;
    // Control requests for which `refuse` (control code, input bytes) is true are refused as a
    // driver refuses them (STATUS_UNSUCCESSFUL, recorded, never sent on); null: none is. `refuse`
    // runs with the channel's lock held.
    void SetRefusal(std::function<bool(std::uint32_t, const std::vector<std::uint8_t>&)> refuse);

private:
    void Record(DeviceCall call); // with mutex_ held

    mutable std::mutex mutex_;
    std::vector<DeviceCall> calls_;
    std::vector<ports::FileHandle> open_;
    std::function<bool(std::uint32_t, const std::vector<std::uint8_t>&)> refuse_;
};

} // namespace host
