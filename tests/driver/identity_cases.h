// The identity table as the tests know it: one row per identity with the model, register plan,
// capability flags and geometry code it must give.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "driver/device_context.h"

using Triple = std::array<UCHAR, 3>;

// One row of the identity table: the two query replies fed to identification and the model, plan,
// flags and geometry code expected back. `name` is only a trace label.
struct IdentityCase {
    const char* name;
    Triple i; // Query0Reply
    Triple j; // Query1Reply
    UCHAR model;
    std::array<UCHAR, 4> plan;
    // Indices of the capability flags expected to be 1; every other capability flag is expected to
    // be 0.
    std::vector<int> flags;
    char geometry; // 'N' none, 'S', 'F', 'A', 'B', '1' (W1), '2' (W2)
};

// Register plans shared by several rows, compared byte by byte with the port's RegisterPlan.
inline const std::array<UCHAR, 4> k14 = {0x14, 0x83, 0x55, 0x7F};
inline const std::array<UCHAR, 4> k64 = {0x64, 0x8A, 0x55, 0x7F};
inline const std::array<UCHAR, 4> kE48A = {0xE4, 0x8A, 0x55, 0x7F};
inline const std::array<UCHAR, 4> kE4CA = {0xE4, 0xCA, 0x55, 0x7F};

// Flag sets shared by rows that expect the same capabilities; rows with a unique set spell it out
// inline.
inline const std::vector<int> kF20 = {0, 1, 2, 6};
inline const std::vector<int> kF30 = {0, 1, 2, 4, 5, 6, 8, 9, 15};
inline const std::vector<int> kF31 = {0, 1, 3, 4, 5, 6, 8, 9, 11, 15};
inline const std::vector<int> kF40 = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline const std::vector<int> kF70 = {0, 1, 3, 4, 5, 6, 8, 9, 11, 15, 16};

// Row order matters to CaseForModel: where a model has several rows, the earliest one is the
// fallback. The last three rows expect model 1 with an all-zero plan and only flag 0.
inline const IdentityCase kCases[] = {
    {"0x20", {0x06, 0x00, 0x50}, {0x02, 0x00, 0x22}, 0x20, k14, kF20, 'N'},
    {"0x30 a", {0x06, 0x00, 0x50}, {0x02, 0x00, 0x30}, 0x30, k64, kF30, 'S'},
    {"0x30 b", {0x02, 0x01, 0x00}, {0x02, 0x00, 0x30}, 0x30, k64, kF30, 'S'},
    {"0x30 b any", {0x02, 0x01, 0xB7}, {0x02, 0x00, 0x30}, 0x30, k64, kF30, 'S'},
    {"0x21", {0x02, 0x06, 0x00}, {0x02, 0x06, 0x00}, 0x21, k14, kF20, 'N'},
    {"0x31", {0x02, 0x0B, 0x00}, {0x02, 0x0B, 0x00}, 0x31, kE48A, kF31, 'S'},
    {"0x40", {0x02, 0x08, 0x00}, {0x02, 0x08, 0x00}, 0x40, kE48A, kF40, 'F'},
    {"0x41", {0x02, 0x08, 0x01}, {0x02, 0x08, 0x01}, 0x41, kE48A, kF40, 'A'},
    {"0x53", {0x04, 0x00, 0x01}, {0x04, 0x00, 0x01}, 0x53, kE48A, {0, 1, 6, 11, 13, 14}, 'B'},
    {"0x50", {0x04, 0x01, 0x00}, {0x04, 0x01, 0x00}, 0x50, kE48A, {0, 1, 2, 6, 11}, 'S'},
    {"0x52", {0x04, 0x01, 0x01}, {0x04, 0x01, 0x01}, 0x52, kE48A, {0, 1, 2, 6, 11}, 'S'},
    {"0x54", {0x04, 0x01, 0x02}, {0x04, 0x01, 0x02}, 0x54, kE48A, {0, 1, 2, 6, 11}, '1'},
    {"0x61 a", {0x04, 0x02, 0x00}, {0x04, 0x02, 0x00}, 0x61, kE48A, kF31, 'S'},
    {"0x61 b", {0x04, 0x02, 0x10}, {0x04, 0x02, 0x10}, 0x61, kE48A, kF31, 'S'},
    {"0x64 a", {0x04, 0x02, 0x02}, {0x04, 0x02, 0x02}, 0x64, kE4CA, {0, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12}, 'B'},
    {"0x63 W1",
     {0x04, 0x02, 0x12},
     {0x04, 0x02, 0x12},
     0x63,
     kE4CA,
     {0, 4, 5, 6, 11, 12, 13, 14, 17, 18, 19},
     '1'},
    {"0x63 W2",
     {0x04, 0x02, 0x13},
     {0x04, 0x02, 0x13},
     0x63,
     kE4CA,
     {0, 4, 5, 6, 11, 12, 13, 14, 17, 18, 19},
     '2'},
    {"0x64 b", {0x04, 0x02, 0x14}, {0x04, 0x02, 0x14}, 0x64, kE4CA, {0, 1, 4, 5, 6, 7, 8, 9, 11, 12}, '2'},
    {"0x62", {0x04, 0x02, 0x05}, {0x04, 0x02, 0x05}, 0x62, kE48A, kF31, 'S'},
    {"0x62 mixed third bytes", {0x04, 0x02, 0x12}, {0x04, 0x02, 0x13}, 0x62, kE48A, kF31, 'S'},
    {"0x42", {0x04, 0x03, 0x09}, {0x04, 0x03, 0x01}, 0x42, kE48A, kF40, 'B'},
    {"0x70", {0x04, 0x04, 0x10}, {0x04, 0x04, 0x10}, 0x70, kE4CA, kF70, 'F'},
    {"0x72", {0x04, 0x04, 0x11}, {0x04, 0x04, 0x11}, 0x72, kE4CA, kF70, 'F'},
    {"0x71", {0x04, 0x05, 0x33}, {0x04, 0x05, 0x44}, 0x71, kE4CA, kF70, 'F'},
    {"0x51", {0x04, 0x06, 0x00}, {0x04, 0x06, 0x00}, 0x51, kE48A, {0, 6, 11}, 'S'},
    {"0x43", {0x04, 0x07, 0x01}, {0x04, 0x07, 0x01}, 0x43, kE48A, {0, 1, 3, 4, 5, 6, 7, 8, 9, 11}, 'B'},
    {"0x4F", {0x04, 0xF0, 0x00}, {0x04, 0xF0, 0x07}, 0x4F, kE48A, kF40, 'B'},
    // No match: a plain mouse, flag 0 only, no plan.
    {"04 01 05", {0x04, 0x01, 0x05}, {0x04, 0x01, 0x05}, 1, {0, 0, 0, 0}, {0}, 'N'},
    {"04 04 12", {0x04, 0x04, 0x12}, {0x04, 0x04, 0x12}, 1, {0, 0, 0, 0}, {0}, 'N'},
    {"query 0 and 1 disagree", {0x04, 0x03, 0x00}, {0x04, 0x05, 0x00}, 1, {0, 0, 0, 0}, {0}, 'N'},
};

// Expected geometry in the same shape as PadGeometry, so ExpectGeometry can compare it field by
// field.
struct Geometry {
    LONG maxX, maxY, left, right, top, bottom;
    std::array<LONG, 5> x, y;
};

// Size for a capability byte: 0 to 3 give 128, 4 gives 192, 5 gives 256, and from 6 on each step
// adds 64 (8 gives 320 + 128 = 448).
inline LONG SizeA(int i) {
    return i <= 3 ? 128 : i == 4 ? 192 : i == 5 ? 256 : 320 + 64 * (i - 6);
}
// Same steps as SizeA but 64 lower from 4 on: 0 to 3 give 64, and 6 gives 256.
inline LONG SizeB(int i) {
    return i <= 3 ? 64 : i == 4 ? 128 : i == 5 ? 192 : 256 + 64 * (i - 6);
}

// Expected geometry for a geometry code and capability bytes 1 and 2; fields a code does not set
// keep their values from `before`.
inline Geometry ExpectedGeometry(char code, int cap1, int cap2, const PadGeometry& before) {
    // Edge-scroll table used by 'S' and 'F'; 'A' and 'B' reuse the y column.
    const std::array<LONG, 5> sx = {1120, 1088, 1056, 1024, 992};
    const std::array<LONG, 5> sy = {16, 32, 64, 96, 128};
    // Starts from `before` so that 'N', and any field a code leaves alone, expects the value that
    // was there before.
    Geometry g{before.PadMaxX,
               before.PadMaxY,
               before.EdgeZoneLeft,
               before.EdgeZoneRight,
               before.EdgeZoneTop,
               before.EdgeZoneBottom,
               {},
               {}};
    for (int k = 0; k < 5; ++k) {
        g.x[k] = before.EdgeScrollX[k];
        g.y[k] = before.EdgeScrollY[k];
    }
    switch (code) {
    case 'S':
        g.x = sx;
        g.y = sy;
        break;
    // 'F' sets fixed edge zones but keeps PadMaxX and PadMaxY from `before`.
    case 'F':
        g.x = sx;
        g.y = sy;
        g.left = 64;
        g.right = 1088;
        g.top = 624;
        g.bottom = 96;
        break;
    case 'A':
    case 'B':
    case '1':
    // Sized codes derive everything from the pad size. Example: 'B' with bytes 8 and 6 gives maxX
    // 384 and maxY 256, so right is 304, top is 144, and x runs 352, 320, 288, 256, 224.
    case '2': {
        g.maxX = code == 'A' ? SizeA(cap1) : SizeB(cap1);
        g.maxY = code == 'A' ? SizeA(cap2) : SizeB(cap2);
        g.left = 80;
        g.right = g.maxX - 80;
        g.top = g.maxY - 112;
        g.bottom = 96;
        const LONG m = g.maxX;
        // Only W1 and W2 use uneven scroll steps; 'A' and 'B' step x by 32 from maxX and take sy.
        if (code == '1') {
            g.x = {m - 48, m - 80, m - 112, m - 144, m - 176};
            g.y = {32, 64, 96, 128, 160};
        } else if (code == '2') {
            g.x = {m - 48, m - 64, m - 80, m - 96, m - 176};
            g.y = {32, 64, 96, 112, 160};
        } else {
            g.x = {m - 32, m - 64, m - 96, m - 128, m - 160};
            g.y = sy;
        }
        break;
    }
    default:
        break;
    }
    return g;
}

// The row for a model; where a model has rows that differ, the one whose third query-0 byte matches.
inline const IdentityCase* CaseForModel(UCHAR model, UCHAR query0Third) {
    // Returns the row whose query-0 third byte matches, else the first row of that model, else
    // null. For example, model 0x63 with 0x13 picks "0x63 W2", while model 0x64 with an unmatched
    // byte falls back to "0x64 a".
    const IdentityCase* first = nullptr;
    for (const IdentityCase& c : kCases) {
        if (c.model != model) {
            continue;
        }
        if (c.i[2] == query0Third) {
            return &c;
        }
        if (first == nullptr) {
            first = &c;
        }
    }
    return first;
}

// Uses EXPECT rather than ASSERT so every mismatching field is reported, with the scroll index in
// the message.
inline void ExpectGeometry(const PadGeometry& got, const Geometry& g) {
    EXPECT_EQ(got.PadMaxX, g.maxX);
    EXPECT_EQ(got.PadMaxY, g.maxY);
    EXPECT_EQ(got.EdgeZoneLeft, g.left);
    EXPECT_EQ(got.EdgeZoneRight, g.right);
    EXPECT_EQ(got.EdgeZoneTop, g.top);
    EXPECT_EQ(got.EdgeZoneBottom, g.bottom);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(got.EdgeScrollX[k], g.x[k]) << "EdgeScrollX " << k;
        EXPECT_EQ(got.EdgeScrollY[k], g.y[k]) << "EdgeScrollY " << k;
    }
}
