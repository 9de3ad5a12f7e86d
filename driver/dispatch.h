// The filter's class service callback: model routing and the driver-wide button rules.
#pragma once

#include "driver/device_context.h"
#include "driver/engine/model_table.h"

// Installed in place of the class driver's callback by the connect request. deviceObject is the
// filter device; start/end bound the batch of MOUSE_INPUT_DATA; consumed is the class driver's count.
// Only the first record is routed; the class driver's callback is called last with the whole batch.
VOID ServiceCallback(PVOID deviceObject, PVOID start, PVOID end, PVOID consumed);

// The handler that serves the device on port 0: the plain-mouse handler for model codes 1 and 2,
// the model's handler when the port runs an absolute report format, otherwise none (the port
// driver's own reports pass unchanged).
ReportHandler SelectReportHandler(const DeviceContext* context);

// Routes one record through handler (none: false) and, when the handler asks for it, applies the
// post-processing. Returns the handler's answer. The service callback's work on its first record.
bool RouteReport(DeviceContext* context, PMOUSE_INPUT_DATA record, ReportHandler handler);

// The service callback's work with a given handler: the first record of [start, end) is routed
// through it, then the class driver's callback gets the whole batch with the class device object.
void DispatchBatch(DeviceContext* context, PVOID start, PVOID end, PVOID consumed, ReportHandler handler);

// Power, pad switch and suspend, left/right exchange and held-button bookkeeping on a record that
// a handler has filled.
void PostProcessReport(DeviceContext* context, PMOUSE_INPUT_DATA record);

// Power-down and re-initialisation: every button the class driver saw go down and not yet up is
// released with one report (no up would follow from the pad), and a drag and its lock end. Any
// IRQL up to DISPATCH_LEVEL; serialised with the service callback.
void ReleaseHeldButtons(DeviceContext* context);

// The master enable byte that governs the served device: that of ActivePort; 1 (on) while no
// touchpad has been identified, since user mode then switches no port on. (The enable switches
// belong to an identified touchpad: user mode switches on the port it reports and leaves every
// other port off. While no touchpad is identified, a plain mouse or a pad that did not answer, it
// reports no port and switches none on, so reading any port's byte here would silence the only
// pointing device as soon as the settings arrive; such a device is always on.) Read for every
// report and every event signal.
inline UCHAR ServedPortMasterEnable(const DeviceContext* context) {
    if (context->ActivePort >= kPortCount) {
        return 1;
    }
    return context->SettingsBlock[zyr::MasterEnableIndex(context->ActivePort)];
}
