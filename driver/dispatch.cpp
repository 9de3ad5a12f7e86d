// The filter's class service callback.
//
// The port driver's DPC calls it at DISPATCH_LEVEL with the records it queued, while the interrupt
// hook keeps filling the PacketRing. For now the batch goes to the class driver's own callback
// unchanged; routing each record to the handler of the pad's model comes next.
#include "driver/dispatch.h"

VOID ServiceCallback(PVOID deviceObject, PVOID start, PVOID end, PVOID consumed) {
    DeviceContext* context = FilterContextOf(static_cast<PDEVICE_OBJECT>(deviceObject));
    if (context == nullptr || context->UpperConnectData.ClassService == nullptr) {
        return;
    }
    reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(context->UpperConnectData.ClassService)(
        context->UpperConnectData.ClassDeviceObject, start, end, consumed);
}
