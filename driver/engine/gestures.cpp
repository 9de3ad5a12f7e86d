// Placeholder until the three-finger gestures land.
#include "driver/engine/engine.h"

void RunThreeFingerGestures(DeviceContext*, PMOUSE_INPUT_DATA, UCHAR, UCHAR, UCHAR, UCHAR, UCHAR) {}
void RunCoverTest(DeviceContext*, UCHAR, UCHAR, bool, UCHAR) {}
void ResetThreeFinger(DeviceContext*, UCHAR) {}
void DetectMagnifier(DeviceContext*, UCHAR, UCHAR, bool) {}
void RunRockSwitch(DeviceContext*, UCHAR, UCHAR) {}
void RunRockSwitchNibble(DeviceContext*, UCHAR) {}
void RunTwoFingerSwipe(DeviceContext*, PMOUSE_INPUT_DATA, UCHAR, UCHAR, UCHAR, UCHAR, UCHAR) {}
