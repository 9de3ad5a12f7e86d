// Scroll step events shared by edge scrolling and the two-finger classifier.
#pragma once

#include "driver/nt.h"

// The scroll event (1..60) for `stepCount` steps in a direction (zyr::V_Scroll_Up .. H_Scroll_Right):
// counts 1..11 keep their size, larger counts collapse into the sizes 12, 15, 20 and 40 (12..14 ->
// 12, 15..19 -> 15, 20..39 -> 20, 40 and more -> 40). 0 for a count of 0 or an unknown direction.
ULONG ScrollStepEventNumber(ULONG direction, ULONG stepCount);
