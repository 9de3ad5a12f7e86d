// The boundary of every entry point that another module or the system calls: the exports of the
// package's libraries and the programs' entries.
//
// An exception raised inside (the standard library's, when memory runs out) must not unwind into the
// caller, which is C code or another module: on Windows it would end the calling process, the control
// center for instance. The entry returns its failure value instead; locks taken inside are released
// by the unwinding up to here.
//
// One unwinding must pass: the host's scheduler ends a simulated thread that is blocked in a port
// wait (a favourites dialog's message loop, a message box) by unwinding its stack to where the thread
// started, through every export on the way; swallowed at an export, the thread would go on running
// package code after its session ended. Each build supplies PassPlatformUnwind: the host's rethrows
// that teardown, the Windows one lets nothing pass (the Win32 ports raise nothing of their own).
#pragma once

#include <type_traits>

namespace zyr {

// Only inside a catch (...) handler: rethrows the exception being handled when the platform needs it
// to go on unwinding, and returns for every other one.
void PassPlatformUnwind();

// Runs `call` and returns its result, or `failure` when it raised an exception.
template <typename Call>
std::invoke_result_t<Call&> AtExportBoundary(std::invoke_result_t<Call&> failure, Call&& call) {
    try {
        return call();
    } catch (...) {
        PassPlatformUnwind();
        return failure;
    }
}

// The same for an entry without a result.
template <typename Call>
void AtExportBoundary(Call&& call) {
    try {
        call();
    } catch (...) {
        PassPlatformUnwind();
    }
}

} // namespace zyr
