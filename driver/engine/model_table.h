// The model table: one descriptor per touchpad model code, and routing by model code.
#pragma once

#include "driver/device_context.h"

// A report handler: rewrites the record in place; true when the record holds a touchpad report
// that needs the common button post-processing.
typedef bool (*ReportHandler)(DeviceContext* context, PMOUSE_INPUT_DATA report);

// The handler for a model code: HandleTouchpadReport for the models of the table,
// HandlePlainMouseReport for the plain-mouse codes 1 and 2, null for a code without a handler.
ReportHandler ReportHandlerForModel(UCHAR modelCode);
