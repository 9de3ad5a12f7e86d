// Placeholder until the report path lands.
#include "driver/engine/engine.h"

bool HandleTouchpadReport(DeviceContext*, PMOUSE_INPUT_DATA) {
    return false;
}
bool HandlePlainMouseReport(DeviceContext*, PMOUSE_INPUT_DATA) {
    return false;
}
void ReadNewestPacket(DeviceContext*, ULONG, UCHAR packet[6]) {
    for (ULONG i = 0; i < 6; ++i) {
        packet[i] = 0;
    }
}
void ComputePointerMotion(DeviceContext*, PMOUSE_INPUT_DATA, LONG, LONG, LONG, LONG) {}
ULONG IntegerDistance(LONG, LONG) {
    return 0;
}
LONG VectorAngle(LONG, LONG) {
    return -1;
}
void ApplyPadButtons(DeviceContext*, PMOUSE_INPUT_DATA, UCHAR, UCHAR, bool) {}
void IndicateSolvaneState(DeviceContext*, UCHAR, UCHAR, UCHAR, bool) {}
