// The names and numbers of the 105 named events through which the driver reports gestures, scroll
// steps and on-pad zone changes to user mode.
//
// The control center creates the events in the global namespace ("Global\<name>") and waits on
// them; the driver opens the same objects by their kernel names ("\BaseNamedObjects\Global\<name>")
// and sets them. Both sides compile this header, so one table decides every name: kEventNames below,
// number -> short name, in three groups. Numbers are 1-based within a group; the driver keeps event
// n in element n - 1 of its arrays, the control center keeps its stop event at index 0 so that its
// index equals n. The builders compose a full name into the caller's fixed buffer and never write
// past its capacity; they are kernel-safe (no standard library, no heap).
#pragma once

#include <stdint.h>

namespace zyr {

enum class EventGroup : uint8_t {
    Gesture = 0,
    Scroll = 1,
    Solvane = 2,
};
constexpr uint32_t kEventGroupCount = 3;

constexpr uint32_t kGestureEventTotal = 28;
constexpr uint32_t kScrollEventTotal = 62;
constexpr uint32_t kSolvaneEventTotal = 15;
constexpr uint32_t kEventTotal = kGestureEventTotal + kScrollEventTotal + kSolvaneEventTotal;
static_assert(kEventTotal == 105, "three groups of named events");

// ---- Event numbers ------------------------------------------------------------------------------

enum GestureEvent : uint32_t {
    ZYRGesture_LeftButton_Down = 1,
    ZYRGesture_LeftButton_Up = 2,
    ZYRGesture_MiddleButton_Down = 3,
    ZYRGesture_MiddleButton_Up = 4,
    ZYRGesture_RightButton_Down = 5,
    ZYRGesture_RightButton_Up = 6,
    ZYRGesture_One_Tap = 7,
    ZYRGesture_Two_Tap = 8,
    ZYRGesture_Three_Tap = 9,
    ZYRGesture_RS_Up = 10,
    ZYRGesture_RS_Down = 11,
    ZYRGesture_RS_Left = 12,
    ZYRGesture_RS_Right = 13,
    ZYRGesture_Zoom_In = 14,
    ZYRGesture_Zoom_Out = 15,
    ZYRGesture_Rotate_Left = 16,
    ZYRGesture_Rotate_Right = 17,
    ZYRGesture_SwipePage_Pre = 18,
    ZYRGesture_SwipePage_Next = 19,
    ZYRGesture_Cover = 20,
    ZYRGesture_Fastkey_Up = 21,
    ZYRGesture_Fastkey_Down = 22,
    ZYRGesture_Fastkey_Down_Left = 23,
    ZYRGesture_Fastkey_Down_Right = 24,
    ZYRGesture_Fastkey_Down_Release = 25,
    ZYRGesture_Auto_Scroll_Start = 26,
    ZYRGesture_Auto_Scroll_End = 27,
    ZYRGesture_Magnifying_Glass_Start = 28,
};

// Scroll events 1..60 are a direction and a step: n = 15 * direction + stepIndex + 1.
enum ScrollDirection : uint32_t {
    V_Scroll_Up = 0,
    V_Scroll_Down = 1,
    H_Scroll_Left = 2,
    H_Scroll_Right = 3,
};
constexpr uint32_t kScrollDirectionCount = 4;
constexpr uint32_t kScrollStepCount = 15;
constexpr uint32_t kScrollSteps[kScrollStepCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 40};

enum ScrollFinishEvent : uint32_t {
    ZYRScroll_Finish_Two_Finger = 61,
    ZYRScroll_Finish_Edge = 62,
};
static_assert(kScrollDirectionCount * kScrollStepCount + 2 == kScrollEventTotal, "60 steps and 2 finishes");

// The scroll event of a direction and a step index (0..14, see kScrollSteps); 0 when out of range.
constexpr uint32_t ScrollEventNumber(uint32_t direction, uint32_t stepIndex) {
    return (direction < kScrollDirectionCount && stepIndex < kScrollStepCount)
               ? kScrollStepCount * direction + stepIndex + 1
               : 0;
}

enum SolvaneEvent : uint32_t {
    ZYRSolvane_Detect_UI = 1,
    ZYRSolvane_Finger1_0 = 2,
    ZYRSolvane_Finger1_1 = 3,
    ZYRSolvane_Finger1_2 = 4,
    ZYRSolvane_Finger1_3 = 5,
    ZYRSolvane_Finger2 = 6,
    ZYRSolvane_Finger3 = 7,
    ZYRSolvane_Finger0 = 8,
    ZYRSolvane_Button_Left = 9,
    ZYRSolvane_Button_Middle = 10,
    ZYRSolvane_Button_Right = 11,
    ZYRSolvane_Button_Release = 12,
    ZYRSolvane_EdgeScroll_V_In = 13,
    ZYRSolvane_EdgeScroll_H_In = 14,
    ZYRSolvane_EdgeScroll_Out = 15,
};

// ---- The name table -----------------------------------------------------------------------------

// Short names of all events, group after group in event-number order.
constexpr const char* kEventNames[kEventTotal] = {
    // Gesture, 1..28
    "ZYRGesture_LeftButton_Down",
    "ZYRGesture_LeftButton_Up",
    "ZYRGesture_MiddleButton_Down",
    "ZYRGesture_MiddleButton_Up",
    "ZYRGesture_RightButton_Down",
    "ZYRGesture_RightButton_Up",
    "ZYRGesture_One_Tap",
    "ZYRGesture_Two_Tap",
    "ZYRGesture_Three_Tap",
    "ZYRGesture_RS_Up",
    "ZYRGesture_RS_Down",
    "ZYRGesture_RS_Left",
    "ZYRGesture_RS_Right",
    "ZYRGesture_Zoom_In",
    "ZYRGesture_Zoom_Out",
    "ZYRGesture_Rotate_Left",
    "ZYRGesture_Rotate_Right",
    "ZYRGesture_SwipePage_Pre",
    "ZYRGesture_SwipePage_Next",
    "ZYRGesture_Cover",
    "ZYRGesture_Fastkey_Up",
    "ZYRGesture_Fastkey_Down",
    "ZYRGesture_Fastkey_Down_Left",
    "ZYRGesture_Fastkey_Down_Right",
    "ZYRGesture_Fastkey_Down_Release",
    "ZYRGesture_Auto_Scroll_Start",
    "ZYRGesture_Auto_Scroll_End",
    "ZYRGesture_Magnifying_Glass_Start",
    // Scroll, 1..62
    "ZYRScroll_V_Scroll_Up_1",
    "ZYRScroll_V_Scroll_Up_2",
    "ZYRScroll_V_Scroll_Up_3",
    "ZYRScroll_V_Scroll_Up_4",
    "ZYRScroll_V_Scroll_Up_5",
    "ZYRScroll_V_Scroll_Up_6",
    "ZYRScroll_V_Scroll_Up_7",
    "ZYRScroll_V_Scroll_Up_8",
    "ZYRScroll_V_Scroll_Up_9",
    "ZYRScroll_V_Scroll_Up_10",
    "ZYRScroll_V_Scroll_Up_11",
    "ZYRScroll_V_Scroll_Up_12",
    "ZYRScroll_V_Scroll_Up_15",
    "ZYRScroll_V_Scroll_Up_20",
    "ZYRScroll_V_Scroll_Up_40",
    "ZYRScroll_V_Scroll_Down_1",
    "ZYRScroll_V_Scroll_Down_2",
    "ZYRScroll_V_Scroll_Down_3",
    "ZYRScroll_V_Scroll_Down_4",
    "ZYRScroll_V_Scroll_Down_5",
    "ZYRScroll_V_Scroll_Down_6",
    "ZYRScroll_V_Scroll_Down_7",
    "ZYRScroll_V_Scroll_Down_8",
    "ZYRScroll_V_Scroll_Down_9",
    "ZYRScroll_V_Scroll_Down_10",
    "ZYRScroll_V_Scroll_Down_11",
    "ZYRScroll_V_Scroll_Down_12",
    "ZYRScroll_V_Scroll_Down_15",
    "ZYRScroll_V_Scroll_Down_20",
    "ZYRScroll_V_Scroll_Down_40",
    "ZYRScroll_H_Scroll_Left_1",
    "ZYRScroll_H_Scroll_Left_2",
    "ZYRScroll_H_Scroll_Left_3",
    "ZYRScroll_H_Scroll_Left_4",
    "ZYRScroll_H_Scroll_Left_5",
    "ZYRScroll_H_Scroll_Left_6",
    "ZYRScroll_H_Scroll_Left_7",
    "ZYRScroll_H_Scroll_Left_8",
    "ZYRScroll_H_Scroll_Left_9",
    "ZYRScroll_H_Scroll_Left_10",
    "ZYRScroll_H_Scroll_Left_11",
    "ZYRScroll_H_Scroll_Left_12",
    "ZYRScroll_H_Scroll_Left_15",
    "ZYRScroll_H_Scroll_Left_20",
    "ZYRScroll_H_Scroll_Left_40",
    "ZYRScroll_H_Scroll_Right_1",
    "ZYRScroll_H_Scroll_Right_2",
    "ZYRScroll_H_Scroll_Right_3",
    "ZYRScroll_H_Scroll_Right_4",
    "ZYRScroll_H_Scroll_Right_5",
    "ZYRScroll_H_Scroll_Right_6",
    "ZYRScroll_H_Scroll_Right_7",
    "ZYRScroll_H_Scroll_Right_8",
    "ZYRScroll_H_Scroll_Right_9",
    "ZYRScroll_H_Scroll_Right_10",
    "ZYRScroll_H_Scroll_Right_11",
    "ZYRScroll_H_Scroll_Right_12",
    "ZYRScroll_H_Scroll_Right_15",
    "ZYRScroll_H_Scroll_Right_20",
    "ZYRScroll_H_Scroll_Right_40",
    "ZYRScroll_Finish_Two_Finger",
    "ZYRScroll_Finish_Edge",
    // Solvane, 1..15
    "ZYRSolvane_Detect_UI",
    "ZYRSolvane_Finger1_0",
    "ZYRSolvane_Finger1_1",
    "ZYRSolvane_Finger1_2",
    "ZYRSolvane_Finger1_3",
    "ZYRSolvane_Finger2",
    "ZYRSolvane_Finger3",
    "ZYRSolvane_Finger0",
    "ZYRSolvane_Button_Left",
    "ZYRSolvane_Button_Middle",
    "ZYRSolvane_Button_Right",
    "ZYRSolvane_Button_Release",
    "ZYRSolvane_EdgeScroll_V_In",
    "ZYRSolvane_EdgeScroll_H_In",
    "ZYRSolvane_EdgeScroll_Out",
};

// Namespace prefixes: user mode opens "Global\<name>", the kernel "\BaseNamedObjects\Global\<name>".
constexpr const char* kUserEventPrefix = "Global\\";
constexpr const wchar_t* kKernelEventPrefix = L"\\BaseNamedObjects\\Global\\";

constexpr uint32_t EventCount(EventGroup group) {
    return group == EventGroup::Gesture   ? kGestureEventTotal
           : group == EventGroup::Scroll  ? kScrollEventTotal
           : group == EventGroup::Solvane ? kSolvaneEventTotal
                                          : 0;
}

// Start of a group in kEventNames.
constexpr uint32_t EventTableBase(EventGroup group) {
    return group == EventGroup::Gesture   ? 0
           : group == EventGroup::Scroll  ? kGestureEventTotal
           : group == EventGroup::Solvane ? kGestureEventTotal + kScrollEventTotal
                                          : kEventTotal;
}

// The common start of a group's short names ("ZYRGesture_", ...); null for an unknown group.
constexpr const char* EventGroupStem(EventGroup group) {
    return group == EventGroup::Gesture   ? "ZYRGesture_"
           : group == EventGroup::Scroll  ? "ZYRScroll_"
           : group == EventGroup::Solvane ? "ZYRSolvane_"
                                          : nullptr;
}

// Short name of event `number` (1-based) of `group`; null when the number is outside the group.
constexpr const char* EventShortName(EventGroup group, uint32_t number) {
    return (number >= 1 && number <= EventCount(group)) ? kEventNames[EventTableBase(group) + number - 1]
                                                        : nullptr;
}

constexpr uint32_t TextLength(const char* text) {
    uint32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

constexpr uint32_t TextLength(const wchar_t* text) {
    uint32_t length = 0;
    while (text[length] != L'\0') {
        ++length;
    }
    return length;
}

constexpr uint32_t LongestEventShortName() {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < kEventTotal; ++i) {
        const uint32_t length = TextLength(kEventNames[i]);
        longest = length > longest ? length : longest;
    }
    return longest;
}

// Buffer sizes in characters, terminator included, that hold every full name.
constexpr uint32_t kUserEventNameCapacity = 48;
constexpr uint32_t kKernelEventNameCapacity = 64;
static_assert(TextLength(kUserEventPrefix) + LongestEventShortName() < kUserEventNameCapacity,
              "every user event name fits its buffer");
static_assert(TextLength(kKernelEventPrefix) + LongestEventShortName() < kKernelEventNameCapacity,
              "every kernel event name fits its buffer");

namespace detail {

// Writes prefix + short name + terminator into `out`; the length without the terminator, or 0 (and an
// empty string when there is room for one) when the event is unknown or the buffer too small.
template <typename Char>
uint32_t ComposeEventName(const Char* prefix, EventGroup group, uint32_t number, Char* out,
                          uint32_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    out[0] = 0;
    const char* name = EventShortName(group, number);
    if (name == nullptr) {
        return 0;
    }
    const uint32_t prefixLength = TextLength(prefix);
    const uint32_t total = prefixLength + TextLength(name);
    if (total >= capacity) {
        return 0;
    }
    for (uint32_t i = 0; i < prefixLength; ++i) {
        out[i] = prefix[i];
    }
    for (uint32_t i = prefixLength; i < total; ++i) {
        out[i] = static_cast<Char>(name[i - prefixLength]); // the names are plain ASCII
    }
    out[total] = 0;
    return total;
}

} // namespace detail

// "Global\<short name>" of an event, as user mode creates it.
inline uint32_t BuildUserEventName(EventGroup group, uint32_t number, char* out, uint32_t capacity) {
    return detail::ComposeEventName(kUserEventPrefix, group, number, out, capacity);
}

// "\BaseNamedObjects\Global\<short name>" of an event, as the driver opens it.
inline uint32_t BuildKernelEventName(EventGroup group, uint32_t number, wchar_t* out, uint32_t capacity) {
    return detail::ComposeEventName(kKernelEventPrefix, group, number, out, capacity);
}

} // namespace zyr
