// Placeholder until the tap engine lands.
#include "driver/engine/engine.h"

bool RunTapEngine(DeviceContext*, PMOUSE_INPUT_DATA, UCHAR, UCHAR, UCHAR, const UCHAR*) {
    return false;
}
void ResetTapTouch(DeviceContext*) {}
