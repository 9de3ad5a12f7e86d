// The named-event table: every name spelled as user mode creates it, the numbering of the three
// groups, and the name builders' bounds.
#include "shared/event_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using zyr::EventGroup;

const EventGroup kGroups[] = {EventGroup::Gesture, EventGroup::Scroll, EventGroup::Solvane};

std::string UserName(EventGroup group, uint32_t number) {
    char out[zyr::kUserEventNameCapacity];
    // Gives the whole array as the capacity, so a name that fits is never refused here; the check
    // that the returned count equals strlen shows the count leaves out the terminator.
    const uint32_t length = zyr::BuildUserEventName(group, number, out, sizeof(out));
    EXPECT_EQ(length, std::strlen(out));
    return out;
}

// Returns an empty string when the builder refuses, because a refused build leaves the first
// character as the terminator, as the last test below checks.
std::wstring KernelName(EventGroup group, uint32_t number) {
    wchar_t out[zyr::kKernelEventNameCapacity];
    // The capacity is a count of wide characters and not sizeof(out), which would be in bytes and
    // so larger than the array holds.
    const uint32_t length = zyr::BuildKernelEventName(group, number, out, zyr::kKernelEventNameCapacity);
    EXPECT_EQ(length, std::wcslen(out));
    return out;
}

// Numbers in each group run from 1 to its count, so 0 and count + 1 must give no name while 1 and
// count must both give one; the three counts add up to the total, 28 + 62 + 15 = 105.
TEST(EventNames, CountsPerGroup) {
    EXPECT_EQ(zyr::EventCount(EventGroup::Gesture), 28u);
    EXPECT_EQ(zyr::EventCount(EventGroup::Scroll), 62u);
    EXPECT_EQ(zyr::EventCount(EventGroup::Solvane), 15u);
    EXPECT_EQ(zyr::kEventTotal, 105u);
    for (EventGroup group : kGroups) {
        SCOPED_TRACE(static_cast<int>(group));
        const uint32_t count = zyr::EventCount(group);
        EXPECT_EQ(zyr::EventShortName(group, 0), nullptr);
        EXPECT_EQ(zyr::EventShortName(group, count + 1), nullptr);
        EXPECT_NE(zyr::EventShortName(group, 1), nullptr);
        EXPECT_NE(zyr::EventShortName(group, count), nullptr);
    }
    // The value 3 lies outside the three groups in kGroups, so it must have no events and no
    // names.
    const EventGroup unknown = static_cast<EventGroup>(3);
    EXPECT_EQ(zyr::EventCount(unknown), 0u);
    EXPECT_EQ(zyr::EventShortName(unknown, 1), nullptr);
}

// Every name belongs to its group, is a plain identifier and occurs once.
TEST(EventNames, AllNamesDistinctAndInTheirGroup) {
    // One set across all three groups, so a name that repeats in another group is caught as well
    // as one that repeats within its own group.
    std::set<std::string> seen;
    for (EventGroup group : kGroups) {
        const std::string stem = zyr::EventGroupStem(group);
        for (uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            const std::string name = zyr::EventShortName(group, n);
            SCOPED_TRACE(name);
            // compare returns 0 only when the first stem.size() characters equal the stem, so each
            // name must start with its group's stem and must have more after it.
            EXPECT_EQ(name.compare(0, stem.size(), stem), 0);
            EXPECT_GT(name.size(), stem.size());
            for (char c : name) {
                // Only ASCII letters, digits and underscore are allowed, which is also why the
                // wide-name test further down can widen each char one for one.
                EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '_');
            }
            // insert reports false in .second when the name is already in the set, so a repeated
            // name fails here.
            EXPECT_TRUE(seen.insert(name).second);
        }
    }
    // 105 distinct names equals the sum of the three counts, so no number in any group is left
    // without a name of its own.
    EXPECT_EQ(seen.size(), 105u);
}

// The names as the control center creates them, by number.
TEST(EventNames, SpelledAsCreatedByUserMode) {
    struct Row {
        EventGroup group;
        uint32_t number;
        const char* name;
    };
    // The scroll rows show that numbers move by 15 per direction: Down_1 is 16 and Right_1 is 46,
    // and 13 is Up_15 because the step values skip from 12 to 15.
    const Row rows[] = {
        {EventGroup::Gesture, 1, "Global\\ZYRGesture_LeftButton_Down"},
        {EventGroup::Gesture, 4, "Global\\ZYRGesture_MiddleButton_Up"},
        {EventGroup::Gesture, 7, "Global\\ZYRGesture_One_Tap"},
        {EventGroup::Gesture, 13, "Global\\ZYRGesture_RS_Right"},
        {EventGroup::Gesture, 14, "Global\\ZYRGesture_Zoom_In"},
        {EventGroup::Gesture, 18, "Global\\ZYRGesture_SwipePage_Pre"},
        {EventGroup::Gesture, 20, "Global\\ZYRGesture_Cover"},
        {EventGroup::Gesture, 23, "Global\\ZYRGesture_Fastkey_Down_Left"},
        {EventGroup::Gesture, 25, "Global\\ZYRGesture_Fastkey_Down_Release"},
        {EventGroup::Gesture, 26, "Global\\ZYRGesture_Auto_Scroll_Start"},
        {EventGroup::Gesture, 27, "Global\\ZYRGesture_Auto_Scroll_End"},
        {EventGroup::Gesture, 28, "Global\\ZYRGesture_Magnifying_Glass_Start"},
        {EventGroup::Scroll, 1, "Global\\ZYRScroll_V_Scroll_Up_1"},
        {EventGroup::Scroll, 13, "Global\\ZYRScroll_V_Scroll_Up_15"},
        {EventGroup::Scroll, 16, "Global\\ZYRScroll_V_Scroll_Down_1"},
        {EventGroup::Scroll, 30, "Global\\ZYRScroll_V_Scroll_Down_40"},
        {EventGroup::Scroll, 44, "Global\\ZYRScroll_H_Scroll_Left_20"},
        {EventGroup::Scroll, 46, "Global\\ZYRScroll_H_Scroll_Right_1"},
        {EventGroup::Scroll, 60, "Global\\ZYRScroll_H_Scroll_Right_40"},
        {EventGroup::Scroll, 61, "Global\\ZYRScroll_Finish_Two_Finger"},
        {EventGroup::Scroll, 62, "Global\\ZYRScroll_Finish_Edge"},
        {EventGroup::Solvane, 1, "Global\\ZYRSolvane_Detect_UI"},
        {EventGroup::Solvane, 2, "Global\\ZYRSolvane_Finger1_0"},
        {EventGroup::Solvane, 5, "Global\\ZYRSolvane_Finger1_3"},
        {EventGroup::Solvane, 8, "Global\\ZYRSolvane_Finger0"},
        {EventGroup::Solvane, 9, "Global\\ZYRSolvane_Button_Left"},
        {EventGroup::Solvane, 12, "Global\\ZYRSolvane_Button_Release"},
        {EventGroup::Solvane, 13, "Global\\ZYRSolvane_EdgeScroll_V_In"},
        {EventGroup::Solvane, 15, "Global\\ZYRSolvane_EdgeScroll_Out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // UserName returns the full name with the "Global\\" prefix, so each row is compared with
        // its prefix included.
        EXPECT_EQ(UserName(row.group, row.number), row.name);
    }
}

// The named numbers the engine signals with point at the entry of the same name.
TEST(EventNames, NamedNumbersMatchTheTable) {
    struct Row {
        EventGroup group;
        uint32_t number;
        const char* name;
    };
// #constant turns the identifier into text, so each row checks that the number a constant holds is
// the entry whose short name is spelled the same as that constant.
#define ZYR_ROW(group, constant)                                                                             \
    { EventGroup::group, zyr::constant, #constant }
    const Row rows[] = {
        ZYR_ROW(Gesture, ZYRGesture_LeftButton_Down),
        ZYR_ROW(Gesture, ZYRGesture_LeftButton_Up),
        ZYR_ROW(Gesture, ZYRGesture_MiddleButton_Down),
        ZYR_ROW(Gesture, ZYRGesture_MiddleButton_Up),
        ZYR_ROW(Gesture, ZYRGesture_RightButton_Down),
        ZYR_ROW(Gesture, ZYRGesture_RightButton_Up),
        ZYR_ROW(Gesture, ZYRGesture_One_Tap),
        ZYR_ROW(Gesture, ZYRGesture_Two_Tap),
        ZYR_ROW(Gesture, ZYRGesture_Three_Tap),
        ZYR_ROW(Gesture, ZYRGesture_RS_Up),
        ZYR_ROW(Gesture, ZYRGesture_RS_Down),
        ZYR_ROW(Gesture, ZYRGesture_RS_Left),
        ZYR_ROW(Gesture, ZYRGesture_RS_Right),
        ZYR_ROW(Gesture, ZYRGesture_Zoom_In),
        ZYR_ROW(Gesture, ZYRGesture_Zoom_Out),
        ZYR_ROW(Gesture, ZYRGesture_Rotate_Left),
        ZYR_ROW(Gesture, ZYRGesture_Rotate_Right),
        ZYR_ROW(Gesture, ZYRGesture_SwipePage_Pre),
        ZYR_ROW(Gesture, ZYRGesture_SwipePage_Next),
        ZYR_ROW(Gesture, ZYRGesture_Cover),
        ZYR_ROW(Gesture, ZYRGesture_Fastkey_Up),
        ZYR_ROW(Gesture, ZYRGesture_Fastkey_Down),
        ZYR_ROW(Gesture, ZYRGesture_Fastkey_Down_Left),
        ZYR_ROW(Gesture, ZYRGesture_Fastkey_Down_Right),
        ZYR_ROW(Gesture, ZYRGesture_Fastkey_Down_Release),
        ZYR_ROW(Gesture, ZYRGesture_Auto_Scroll_Start),
        ZYR_ROW(Gesture, ZYRGesture_Auto_Scroll_End),
        ZYR_ROW(Gesture, ZYRGesture_Magnifying_Glass_Start),
        ZYR_ROW(Scroll, ZYRScroll_Finish_Two_Finger),
        ZYR_ROW(Scroll, ZYRScroll_Finish_Edge),
        ZYR_ROW(Solvane, ZYRSolvane_Detect_UI),
        ZYR_ROW(Solvane, ZYRSolvane_Finger1_0),
        ZYR_ROW(Solvane, ZYRSolvane_Finger1_1),
        ZYR_ROW(Solvane, ZYRSolvane_Finger1_2),
        ZYR_ROW(Solvane, ZYRSolvane_Finger1_3),
        ZYR_ROW(Solvane, ZYRSolvane_Finger2),
        ZYR_ROW(Solvane, ZYRSolvane_Finger3),
        ZYR_ROW(Solvane, ZYRSolvane_Finger0),
        ZYR_ROW(Solvane, ZYRSolvane_Button_Left),
        ZYR_ROW(Solvane, ZYRSolvane_Button_Middle),
        ZYR_ROW(Solvane, ZYRSolvane_Button_Right),
        ZYR_ROW(Solvane, ZYRSolvane_Button_Release),
        ZYR_ROW(Solvane, ZYRSolvane_EdgeScroll_V_In),
        ZYR_ROW(Solvane, ZYRSolvane_EdgeScroll_H_In),
        ZYR_ROW(Solvane, ZYRSolvane_EdgeScroll_Out),
    };
#undef ZYR_ROW
    // Rows are collected by name so that the size check at the end also shows no constant was
    // listed twice.
    std::set<std::string> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(zyr::EventShortName(row.group, row.number), nullptr);
        EXPECT_STREQ(zyr::EventShortName(row.group, row.number), row.name);
        covered.insert(row.name);
    }
    // Every gesture and Solvane number has its constant, as have the two scroll finishes.
    EXPECT_EQ(covered.size(), 28u + 15u + 2u);
}

// Scroll events 1..60: n = 15 * direction + step index + 1, named direction and step value.
TEST(EventNames, ScrollNamesFollowDirectionAndStep) {
    // The four direction names in the order of their values 0 to 3, which the check inside the
    // loop confirms.
    const char* const directions[] = {"V_Scroll_Up", "V_Scroll_Down", "H_Scroll_Left", "H_Scroll_Right"};
    // Fifteen step values with gaps at the end: index 12 is 15, 13 is 20 and 14 is 40. For
    // example, d = 2 and k = 13 give n = 30 + 13 + 1 = 44, named H_Scroll_Left_20, which matches
    // the table row for 44.
    const uint32_t steps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 40};
    const uint32_t directionValues[] = {zyr::V_Scroll_Up, zyr::V_Scroll_Down, zyr::H_Scroll_Left,
                                        zyr::H_Scroll_Right};
    for (uint32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(directionValues[d], d);
        for (uint32_t k = 0; k < 15; ++k) {
            const uint32_t n = 15 * d + k + 1;
            const std::string expected =
                std::string("ZYRScroll_") + directions[d] + "_" + std::to_string(steps[k]);
            SCOPED_TRACE(expected);
            // The library's step table must hold the same value at each index, so the number and
            // the name of an event agree on the step.
            EXPECT_EQ(zyr::kScrollSteps[k], steps[k]);
            EXPECT_EQ(zyr::ScrollEventNumber(d, k), n);
            ASSERT_NE(zyr::EventShortName(EventGroup::Scroll, n), nullptr);
            EXPECT_EQ(zyr::EventShortName(EventGroup::Scroll, n), expected);
        }
    }
    // A direction of 4 or a step index of 15 lies outside the table and yields 0, a number no
    // event has because numbering starts at 1.
    EXPECT_EQ(zyr::ScrollEventNumber(4, 0), 0u);
    EXPECT_EQ(zyr::ScrollEventNumber(0, 15), 0u);
}

// The kernel opens the same objects under "\BaseNamedObjects\" + the user name.
TEST(EventNames, KernelAndUserNamesOfEveryEvent) {
    // Every event in every group is checked, so the kernel name is always the user name with
    // "\\BaseNamedObjects\\" put in front.
    for (EventGroup group : kGroups) {
        for (uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            const std::string shortName = zyr::EventShortName(group, n);
            SCOPED_TRACE(shortName);
            EXPECT_EQ(UserName(group, n), "Global\\" + shortName);
            const std::wstring expected =
                L"\\BaseNamedObjects\\Global\\" + std::wstring(shortName.begin(), shortName.end());
            EXPECT_EQ(KernelName(group, n), expected);
        }
    }
}

// A buffer one character short is refused with an empty string and nothing written past it.
TEST(EventNames, BuildersRespectTheCapacity) {
    constexpr char kCanary = '#';
    // This name has length characters without its terminator, so a capacity of exactly length has
    // no room for the terminator and must be refused, while length + 1 is the smallest capacity
    // that fits.
    const std::string full = "Global\\ZYRGesture_Magnifying_Glass_Start";
    const uint32_t length = static_cast<uint32_t>(full.size());
    struct Row {
        uint32_t capacity;
        bool fits;
    };
    // The capacities run from none, to a single character, to one short, to exact, to ample.
    const Row rows[] = {{0, false}, {1, false}, {length, false}, {length + 1, true}, {length + 8, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        char out[64];
        // Filling the whole array with the canary shows any write at or after the capacity,
        // whether the build succeeds or is refused.
        std::memset(out, kCanary, sizeof(out));
        const uint32_t result = zyr::BuildUserEventName(
            EventGroup::Gesture, zyr::ZYRGesture_Magnifying_Glass_Start, out, row.capacity);
        // Only the part past the capacity is checked, because a refused build may still write the
        // empty string inside it.
        for (uint32_t i = row.capacity; i < sizeof(out); ++i) {
            ASSERT_EQ(out[i], kCanary) << "written at " << i;
        }
        if (row.fits) {
            EXPECT_EQ(result, length);
            EXPECT_EQ(std::string(out), full);
        } else {
            EXPECT_EQ(result, 0u);
            // With a capacity of 0 the builder may not write even a terminator, so out[0] is
            // checked only when there is room for one.
            if (row.capacity > 0) {
                EXPECT_EQ(out[0], '\0');
            }
        }
    }

    // The wide case uses scroll 60, whose kernel name is wideLength wide characters long, and runs
    // the same bounds checks with capacities counted in characters.
    const std::wstring wideFull = L"\\BaseNamedObjects\\Global\\ZYRScroll_H_Scroll_Right_40";
    const uint32_t wideLength = static_cast<uint32_t>(wideFull.size());
    for (const Row& row : {Row{0, false}, Row{wideLength, false}, Row{wideLength + 1, true}}) {
        SCOPED_TRACE(row.capacity);
        wchar_t out[80];
        for (wchar_t& c : out) {
            c = L'#';
        }
        // The capacity given is at most 80, the array's size in characters, so the canary check
        // below covers the rest of the array.
        const uint32_t result = zyr::BuildKernelEventName(EventGroup::Scroll, 60, out, row.capacity);
        for (uint32_t i = row.capacity; i < 80; ++i) {
            ASSERT_EQ(out[i], L'#') << "written at " << i;
        }
        EXPECT_EQ(result, row.fits ? wideLength : 0u);
        if (row.fits) {
            EXPECT_EQ(std::wstring(out), wideFull);
        }
    }
}

// Numbers outside 1..count in each group, a group outside the three, and the largest 32-bit number
// must all be refused by both builders.
TEST(EventNames, BuildersRefuseUnknownEventsAndMissingBuffers) {
    struct Row {
        EventGroup group;
        uint32_t number;
    };
    const Row rows[] = {{EventGroup::Gesture, 0},         {EventGroup::Gesture, 29},
                        {EventGroup::Scroll, 0},          {EventGroup::Scroll, 63},
                        {EventGroup::Solvane, 16},        {static_cast<EventGroup>(3), 1},
                        {EventGroup::Solvane, 0xFFFFFFFF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.group) << "/" << row.number);
        char narrow[zyr::kUserEventNameCapacity];
        // The 'x' is set first, so the check after the call shows the builder wrote the terminator
        // on refusal rather than leaving the byte as it was.
        narrow[0] = 'x';
        EXPECT_EQ(zyr::BuildUserEventName(row.group, row.number, narrow, sizeof(narrow)), 0u);
        EXPECT_EQ(narrow[0], '\0');
        wchar_t wide[zyr::kKernelEventNameCapacity];
        wide[0] = L'x';
        EXPECT_EQ(zyr::BuildKernelEventName(row.group, row.number, wide, zyr::kKernelEventNameCapacity), 0u);
        EXPECT_EQ(wide[0], L'\0');
    }
    // A null buffer is refused even with a capacity that would fit the name, and it is not written
    // through.
    EXPECT_EQ(zyr::BuildUserEventName(EventGroup::Gesture, 1, nullptr, 64), 0u);
    EXPECT_EQ(zyr::BuildKernelEventName(EventGroup::Gesture, 1, nullptr, 64), 0u);
}

} // namespace
