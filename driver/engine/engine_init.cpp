// Starting values of the engine's records.
#include "driver/engine/engine.h"

void SetEngineStartingValues(DeviceContext* context) {
    context->Report.TapPermit = 1;
    context->Tap.ArmTouchYoung = 1;
}
