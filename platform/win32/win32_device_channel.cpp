// Forwarding only. DeviceIoControl without an overlapped structure needs somewhere to put the byte
// count, so a null `bytesReturned` is given a local one; the caller simply does not see it.
#include "platform/win32/win32_device_channel.h"

#include <windows.h>

static_assert(ports::kGenericRead == GENERIC_READ && ports::kGenericWrite == GENERIC_WRITE &&
                  ports::kOpenExisting == OPEN_EXISTING,
              "access and disposition pass through");

namespace win32 {

namespace {

HANDLE ToHandle(ports::FileHandle handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
}

} // namespace

ports::FileHandle Win32DeviceChannel::CreateFileA(const char* fileName, std::uint32_t desiredAccess,
                                                  std::uint32_t shareMode, std::uint32_t creationDisposition,
                                                  std::uint32_t flagsAndAttributes) {
    const HANDLE handle = ::CreateFileA(fileName, desiredAccess, shareMode, nullptr, creationDisposition,
                                        flagsAndAttributes, nullptr);
    return ports::FileHandle{reinterpret_cast<std::uintptr_t>(handle)};
}

ports::Bool Win32DeviceChannel::DeviceIoControl(ports::FileHandle device, std::uint32_t ioControlCode,
                                                const void* inBuffer, std::uint32_t inBufferSize,
                                                void* outBuffer, std::uint32_t outBufferSize,
                                                std::uint32_t* bytesReturned) {
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(ToHandle(device), ioControlCode, const_cast<void*>(inBuffer),
                                      inBufferSize, outBuffer, outBufferSize, &returned, nullptr);
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    return ok;
}

ports::Bool Win32DeviceChannel::CloseHandle(ports::FileHandle handle) {
    return ::CloseHandle(ToHandle(handle));
}

Win32DeviceChannel& DefaultDeviceChannel() {
    // Never destroyed: the command library's object closes its driver handle through these ports
    // while the module unloads, after function-local statics would already be gone.
    static Win32DeviceChannel* const channel = new Win32DeviceChannel();
    return *channel;
}

} // namespace win32
