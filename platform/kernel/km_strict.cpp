// Rules of the kernel stand-in that no single call can check: how long a DPC runs, whether a DPC
// may still hold a named event that is being released, port I/O after the port driver has let go
// of the controller, and remove locks.
//
// Windows stops the machine when one DPC runs past its watchdog, and every DPC routine shares the
// processor with the others queued behind it; the stand-in is stricter than the watchdog and fails
// any DPC routine that runs longer than kDpcRunLimit of virtual time (waiting on hardware belongs at
// PASSIVE_LEVEL). A DPC on another processor may use an event pointer it read before the driver
// forgot it, until KeFlushQueuedDpcs has returned: an event a DPC used since the last flush may not
// be released. The port driver owns the keyboard controller: once it has stopped (ReleasePorts),
// nothing may touch ports 0x60 and 0x64 until it starts again.
#include "platform/kernel/km_internal.h"

#include <cstdio>
#include <string>

using km::Fault;
using km::M;

namespace km {

void DpcRanTooLong(PKDPC dpc, vclock::Time ran) {
    (void)dpc;
    Fault("a DPC routine ran for " + std::to_string(ran / vclock::kMicrosecond) +
          " us of virtual time (at most " + std::to_string(kDpcRunLimit / vclock::kMicrosecond) +
          " us: long work belongs at PASSIVE_LEVEL)");
}

void NoteDpcsFlushed() {
    ++M().DpcFlushEpoch;
}

void CheckEventRelease(const NamedEvent* object) {
    if (object->DpcUseEpoch != 0 && object->DpcUseEpoch == M().DpcFlushEpoch) {
        Fault("a named event is released while a DPC may still hold it (a DPC used it since the last "
              "KeFlushQueuedDpcs)");
    }
}

bool PortAccessAllowed(USHORT port, bool write) {
    if (M().Ports != Machine::PortHold::Released) {
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s of port 0x%X after the port driver released the controller",
                  write ? "WRITE_PORT_UCHAR" : "READ_PORT_UCHAR", static_cast<unsigned>(port));
    Fault(text);
    return false;
}

void ClaimPorts() {
    Guard g(M().Lock);
    M().Ports = Machine::PortHold::Claimed;
}

void ReleasePorts() {
    Guard g(M().Lock);
    M().Ports = Machine::PortHold::Released;
}

void FinishPendingUnload(PDRIVER_OBJECT driver) {
    Machine& m = M();
    auto it = m.Drivers.find(driver);
    if (it == m.Drivers.end() || !it->second->UnloadPending) {
        return;
    }
    for (const auto& device : m.Devices) {
        if (device.first->DriverObject == driver) {
            return; // still referenced
        }
    }
    m.Drivers.erase(it);
}

} // namespace km

// ---- Remove locks --------------------------------------------------------------------------------

namespace {

constexpr ULONG kRemoveLockMagic = 0x4B4C4D52; // "RMLK"

bool CheckRemoveLock(PIO_REMOVE_LOCK lock, const char* what) {
    if (lock == nullptr || lock->HostMagic != kRemoveLockMagic) {
        Fault(std::string(what) + " on a remove lock that was never initialised");
        return false;
    }
    return true;
}

void DropHold(PIO_REMOVE_LOCK lock, const char* what) {
    const LONG left = InterlockedDecrement(&lock->IoCount);
    if (left < 0) {
        Fault(std::string(what) + " without a matching IoAcquireRemoveLock");
        InterlockedExchange(&lock->IoCount, 0);
        return;
    }
    if (left == 0) {
        if (!lock->Removed) {
            Fault(std::string(what) + " without a matching IoAcquireRemoveLock: it gave up the device's own "
                                      "hold");
            InterlockedExchange(&lock->IoCount, 1);
            return;
        }
        KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
    }
}

} // namespace

VOID IoInitializeRemoveLock(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes,
                            ULONG HighWatermark) {
    (void)AllocateTag;
    (void)MaxLockedMinutes;
    (void)HighWatermark;
    if (Lock == nullptr) {
        Fault("IoInitializeRemoveLock on a null lock");
        return;
    }
    Lock->HostMagic = kRemoveLockMagic;
    Lock->Removed = FALSE;
    Lock->IoCount = 1;
    KeInitializeEvent(&Lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK RemoveLock, PVOID Tag) {
    (void)Tag;
    if (!CheckRemoveLock(RemoveLock, "IoAcquireRemoveLock")) {
        return STATUS_DELETE_PENDING;
    }
    if (M().Irql > DISPATCH_LEVEL) {
        Fault("IoAcquireRemoveLock above DISPATCH_LEVEL");
        return STATUS_DELETE_PENDING;
    }
    InterlockedIncrement(&RemoveLock->IoCount);
    if (RemoveLock->Removed) {
        DropHold(RemoveLock, "IoAcquireRemoveLock");
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLock(PIO_REMOVE_LOCK RemoveLock, PVOID Tag) {
    (void)Tag;
    if (!CheckRemoveLock(RemoveLock, "IoReleaseRemoveLock")) {
        return;
    }
    if (M().Irql > DISPATCH_LEVEL) {
        Fault("IoReleaseRemoveLock above DISPATCH_LEVEL");
        return;
    }
    DropHold(RemoveLock, "IoReleaseRemoveLock");
}

VOID IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK RemoveLock, PVOID Tag) {
    (void)Tag;
    if (!CheckRemoveLock(RemoveLock, "IoReleaseRemoveLockAndWait")) {
        return;
    }
    if (M().Irql != PASSIVE_LEVEL) {
        Fault("IoReleaseRemoveLockAndWait above PASSIVE_LEVEL");
        return;
    }
    if (RemoveLock->Removed) {
        Fault("IoReleaseRemoveLockAndWait called twice on one remove lock");
        return;
    }
    if (RemoveLock->IoCount < 2) {
        Fault("IoReleaseRemoveLockAndWait by a caller that does not hold the remove lock");
        return;
    }
    RemoveLock->Removed = TRUE;
    DropHold(RemoveLock, "IoReleaseRemoveLockAndWait"); // the caller's hold
    DropHold(RemoveLock, "IoReleaseRemoveLockAndWait"); // the device's own
    KeWaitForSingleObject(&RemoveLock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
