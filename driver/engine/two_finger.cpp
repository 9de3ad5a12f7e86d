// Placeholder until the two-finger classifier lands.
#include "driver/engine/engine.h"

void CheckFingerOrder(DeviceContext*, LONG, LONG, LONG, LONG) {}
void TakeTwoFingerSnapshot(DeviceContext*) {}
void ClassifyTwoFingers(DeviceContext*, ULONG, ULONG, UCHAR) {}
void ClassifyTwoFingersVariant63(DeviceContext*, ULONG, ULONG) {}
void ClearTwoFingerStroke(DeviceContext*) {}
