// The uninstaller's work, as plain functions over its ports: the command-line test, the
// program-files folder, the removal sequence, the restart question and the restart.
#pragma once

#include <cstdint>
#include <string>

#include "ZYRUninst/uninst_platform.h"
#include "platform/ports/window.h"

namespace zyruninst {

// What one run knows: its ports, the window that owns its message boxes, the close message.
struct Context {
    Platform Ports;
    ports::WindowHandle Owner = ports::kNoWindow;
    std::uint32_t CloseMessage = 0; // "RegZYRCloseWM"
};

// True when the command line, white space trimmed at both ends, ends in "/s" or "/S".
bool IsSilentCommandLine(const wchar_t* commandLine);

// "ProgramFilesDir" of HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion"; empty when
// it cannot be read.
std::wstring ReadProgramFilesDir(ports::Registry& registry);

// The presence file: the program-files folder and "\Morvanta\ZYRUninst.dll"; empty when the path
// does not fit 260 characters (then it names no file).
std::wstring PresenceFilePath(const std::wstring& programFiles);

// False when this run may not change the machine-wide part of the installation: opening the
// "CurrentVersion" key under HKEY_LOCAL_MACHINE for writing is refused (no administrator, or one
// not elevated).
bool HasMachineRights(ports::Registry& registry);

// The removal; returns 1 when it ran (or had run before for this user), 0 when it refused because
// the run has no administrator rights: then nothing is removed, the marker stays unset, and a
// run that is not silent says why (message 5).
int RunUninstall(const Context& context, bool silent);

// The RunOnce command that has RUNDLL32 call the deferred-deletion library at `library` (a full
// path): RUNDLL32.EXE, the quoted path, a comma and the entry name, with no blank after the comma,
// which RUNDLL32 would take as part of the entry's name.
std::wstring DeferredDeletionCommand(const std::wstring& library);

// The exit code of a run that refused for want of administrator rights (ERROR_ACCESS_DENIED).
constexpr int kExitNoRights = 5;
// The restart question (message 3, caption 4, Yes/No); Yes restarts.
void AskForRestart(const Context& context);
// Enables the shutdown privilege and asks Windows to restart; failures are passed over.
void RestartSystem(const Context& context);

// Message `id` (1 to 5; 5 is the missing-rights notice) in the user's language.
const wchar_t* Message(const Context& context, int id);

} // namespace zyruninst
