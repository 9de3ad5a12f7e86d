// The hook library's nine entry points, as the control center binds them by name.
//
// ZYRApix carries out the action codes the control center hands it (apix/README.md lists every code
// and what it does) through the input port: key strokes, wheel steps, clicks, window commands, the
// shell and the full-screen magnifier. It also installs a low-level mouse and keyboard hook for the
// control center's lifetime and keeps the last settings and hook flags it was given.
//
// Every entry point returns 1 when it did what was asked and 0 otherwise; the control center uses
// none of the results. The control center calls ProcessMessage from one thread only, the others from
// its UI thread and its workers at once; the library serialises them.
#pragma once

#include "ZYRCmds/cmds_records.h"
#include "platform/ports/window.h"

#include <cstdint>

namespace zyrapix {

// Size of the path buffer ProcessMessage receives (MAX_PATH).
constexpr int kPathBufferSize = 260;

// SetHookFlag kinds and values the control center sends.
constexpr std::int32_t kHookFlagRefresh = 1;    // value 2: the settings were re-read
constexpr std::int32_t kHookFlagAutoScroll = 2; // value 1: auto scroll runs, 0: it stopped

// ProcessMessage's third argument. 0: the action comes from a physical button, a tap or anything
// else; the button values 0, 1 and 2 are then clicks the driver has already made. 1: the action comes
// from the rock switch or the cover, for which the driver makes no click, so a button value is
// clicked here.
constexpr std::int32_t kOriginDriverOrOther = 0;
constexpr std::int32_t kOriginNoDriverClick = 1;

} // namespace zyrapix

extern "C" {

std::int32_t SetHwnd(ports::WindowHandle window);
std::int32_t SetApixOSVersion(std::int32_t osClass);
std::int32_t SetMouseHookEx();
std::int32_t SetKBHookEx();
std::int32_t UnMouseHookEx();
std::int32_t UnKBHookEx();
std::int32_t UpdateApixData(zyrcmds::MainSettings main, zyrcmds::PadSettings pad);
std::int32_t SetHookFlag(std::int32_t kind, std::int32_t value);
// Carries out `action`. `path` is a buffer of kPathBufferSize bytes (the program path for action
// 10; read up to its first zero or its end). Steps are the scroll steps of the last scroll action.
// `reserved1` is the action's origin (kOriginDriverOrOther or kOriginNoDriverClick); the two other
// reserved arguments are 0.
std::int32_t ProcessMessage(std::int32_t action, char* path, std::int32_t reserved1,
                            std::int32_t horizontalStep, std::int32_t verticalStep, std::int32_t reserved2,
                            std::int32_t reserved3);

} // extern "C"
