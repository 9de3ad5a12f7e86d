// The system message table, message boxes, and ending the session: the process token's privileges
// and ExitWindowsEx. The thread's last error that these calls leave is read and set through
// GetLastError/SetLastError of the sync port (platform/ports/sync.h).
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged; the host build answers from the simulated
// desktop (platform/host/host_session_control.h), where a restart is recorded, not carried out.
#pragma once

#include <cstdint>

#include "platform/ports/process.h"
#include "platform/ports/window.h"

namespace ports {

// A locally unique identifier (LUID).
struct Luid {
    std::uint32_t LowPart = 0;
    std::int32_t HighPart = 0;
};

struct LuidAndAttributes {
    ::ports::Luid Luid;
    std::uint32_t Attributes = 0;
};

// TOKEN_PRIVILEGES with room for one privilege, the form every caller here uses.
struct TokenPrivileges {
    std::uint32_t PrivilegeCount = 0;
    LuidAndAttributes Privileges[1];
};

constexpr std::uint32_t kTokenAdjustPrivileges = 0x0020; // TOKEN_ADJUST_PRIVILEGES
constexpr std::uint32_t kTokenQuery = 0x0008;            // TOKEN_QUERY
constexpr std::uint32_t kSePrivilegeEnabled = 0x0002;    // SE_PRIVILEGE_ENABLED
constexpr const char* kSeShutdownName = "SeShutdownPrivilege";

constexpr std::uint32_t kEwxLogoff = 0x00;   // EWX_LOGOFF
constexpr std::uint32_t kEwxShutdown = 0x01; // EWX_SHUTDOWN
constexpr std::uint32_t kEwxReboot = 0x02;   // EWX_REBOOT
constexpr std::uint32_t kEwxForce = 0x04;    // EWX_FORCE

constexpr std::uint32_t kFormatMessageAllocateBuffer = 0x0100; // FORMAT_MESSAGE_ALLOCATE_BUFFER
constexpr std::uint32_t kFormatMessageIgnoreInserts = 0x0200;  // FORMAT_MESSAGE_IGNORE_INSERTS
constexpr std::uint32_t kFormatMessageFromSystem = 0x1000;     // FORMAT_MESSAGE_FROM_SYSTEM
constexpr std::uint16_t kLangEnglishUs = 0x0409;               // MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)

// MessageBox types and results.
constexpr std::uint32_t kMbOk = 0x00;              // MB_OK
constexpr std::uint32_t kMbOkCancel = 0x01;        // MB_OKCANCEL
constexpr std::uint32_t kMbYesNo = 0x04;           // MB_YESNO
constexpr std::uint32_t kMbIconWarning = 0x30;     // MB_ICONWARNING (MB_ICONEXCLAMATION)
constexpr std::uint32_t kMbIconInformation = 0x40; // MB_ICONINFORMATION
constexpr int kIdBoxOk = 1;                        // IDOK
constexpr int kIdBoxCancel = 2;                    // IDCANCEL
constexpr int kIdBoxYes = 6;                       // IDYES
constexpr int kIdBoxNo = 7;                        // IDNO

constexpr std::uint32_t kErrorNotAllAssigned = 1300;   // ERROR_NOT_ALL_ASSIGNED
constexpr std::uint32_t kErrorNoSuchPrivilege = 1313;  // ERROR_NO_SUCH_PRIVILEGE
constexpr std::uint32_t kErrorPrivilegeNotHeld = 1314; // ERROR_PRIVILEGE_NOT_HELD
constexpr std::uint32_t kErrorMrMidNotFound = 317;     // ERROR_MR_MID_NOT_FOUND: no text for the code

class SessionControl {
public:
    virtual ~SessionControl() = default;

    // The system's text for a message code. Only the form the package uses is promised: with
    // kFormatMessageAllocateBuffer, `buffer` is really a char** that receives text allocated by the
    // system, to be released with LocalFree. Returns the characters stored without the zero, 0
    // (last error kErrorMrMidNotFound) when there is no text.
    virtual std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t messageId,
                                         std::uint32_t languageId, char* buffer, std::uint32_t size,
                                         void* arguments) = 0;
    virtual void* LocalFree(void* memory) = 0;

    // A modal message box owned by `owner` (may be kNoWindow); the identifier of the button that
    // closed it (kIdBoxOk, kIdBoxCancel, kIdBoxYes, kIdBoxNo), 0 on failure.
    virtual int MessageBoxA(WindowHandle owner, const char* text, const char* caption,
                            std::uint32_t type) = 0;
    virtual int MessageBoxW(WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                            std::uint32_t type) = 0;

    // The pseudo handle of the calling process.
    virtual Handle GetCurrentProcess() = 0;
    virtual bool OpenProcessToken(Handle process, std::uint32_t desiredAccess, Handle* token) = 0;
    virtual bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) = 0;
    // Succeeds also when not every privilege could be set; then the last error is
    // kErrorNotAllAssigned. `previousState` and `returnLength` may be null.
    virtual bool AdjustTokenPrivileges(Handle token, bool disableAllPrivileges,
                                       const TokenPrivileges* newState, std::uint32_t bufferLength,
                                       TokenPrivileges* previousState, std::uint32_t* returnLength) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    // Ends the session. A restart or shutdown needs the shutdown privilege enabled in the caller's
    // token (else false with kErrorPrivilegeNotHeld).
    virtual bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) = 0;
};

} // namespace ports
