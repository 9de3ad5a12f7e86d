// The device-channel port over CreateFileA, DeviceIoControl and CloseHandle.
#pragma once

#include "platform/ports/device_channel.h"

namespace win32 {

// Each override converts port handles to native ones and forwards to the matching Win32 call.
class Win32DeviceChannel final : public ports::DeviceChannel {
public:
    ports::FileHandle CreateFileA(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                  std::uint32_t creationDisposition,
                                  std::uint32_t flagsAndAttributes) override;
    ports::Bool DeviceIoControl(ports::FileHandle device, std::uint32_t ioControlCode, const void* inBuffer,
                                std::uint32_t inBufferSize, void* outBuffer, std::uint32_t outBufferSize,
                                std::uint32_t* bytesReturned) override;
    // Closes a handle obtained from CreateFileA.
    ports::Bool CloseHandle(ports::FileHandle handle) override;
};

// Returns one process-wide channel that is never destroyed.
Win32DeviceChannel& DefaultDeviceChannel();

} // namespace win32
