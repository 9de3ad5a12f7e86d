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

// The removal; returns 1.
int RunUninstall(const Context& context, bool silent);
// The restart question (message 3, caption 4, Yes/No); Yes restarts.
void AskForRestart(const Context& context);
// Enables the shutdown privilege and asks Windows to restart; failures are passed over.
void RestartSystem(const Context& context);

// Message `id` (1 to 4) in the user's language.
const wchar_t* Message(const Context& context, int id);

} // namespace zyruninst
