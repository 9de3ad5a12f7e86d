// Placeholder until scrolling lands.
#include "driver/engine/engine.h"

bool RunEdgeScroll(DeviceContext*, LONG, LONG) {
    return false;
}
bool RunTwoFingerScroll(DeviceContext*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, bool) {
    return false;
}
void ClearTwoFingerScroll(DeviceContext*) {}
void RunAutoScroll(DeviceContext*, UCHAR, UCHAR) {}
