// The engine's table look-ups on the report path answer exactly as a plain scan of their tables:
// the angle of a vector from the tangent table (looked up by bands of the tangent) and a model's row
// (looked up by an index of the model codes), over every input that can differ.
#include <gtest/gtest.h>

#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"

namespace {

// The tangent of 1..89 degrees, times 1000, as the engine's table has it.
const ULONG kTangents[89] = {17,   34,   52,   69,   87,   105,  122,   140,   158,   176,   194,  212,  230,
                             249,  267,  286,  305,  324,  344,  363,   383,   404,   424,   445,  466,  487,
                             509,  531,  554,  577,  600,  624,  649,   674,   700,   726,   753,  781,  809,
                             839,  869,  900,  932,  965,  1000, 1035,  1072,  1110,  1150,  1191, 1234, 1279,
                             1327, 1376, 1428, 1482, 1539, 1600, 1664,  1732,  1804,  1880,  1962, 2050, 2144,
                             2246, 2355, 2475, 2605, 2747, 2904, 3077,  3270,  3487,  3732,  4010, 4331, 4704,
                             5144, 5671, 6313, 7115, 8144, 9514, 11430, 14300, 19081, 28636, 57289};

// The angle by a scan from the steepest tangent down.
LONG ScannedAngle(LONG dx, LONG dy) {
    if (dx == 0 && dy == 0) {
        return -1;
    }
    if (dx == 0) {
        return dy > 0 ? 90 : 270;
    }
    if (dy == 0) {
        return dx > 0 ? 0 : 180;
    }
    const long long adx = dx < 0 ? -static_cast<long long>(dx) : dx;
    const long long ady = dy < 0 ? -static_cast<long long>(dy) : dy;
    const unsigned long long r =
        static_cast<unsigned long long>(ady) * 1000 / static_cast<unsigned long long>(adx);
    if (r < kTangents[0]) {
        return -2;
    }
    LONG k = 1;
    for (LONG degree = 89; degree >= 1; --degree) {
        if (r >= kTangents[degree - 1]) {
            k = degree;
            break;
        }
    }
    if (dx > 0 && dy > 0) {
        return k;
    }
    if (dx < 0 && dy > 0) {
        return 180 - k;
    }
    return dx < 0 ? 180 + k : 360 - k;
}

TEST(EngineLookupTest, VectorAngleMatchesTheScanEverywhere) {
    // Every direction at small and medium lengths, in all four quadrants and on the axes.
    for (LONG dx = -400; dx <= 400; ++dx) {
        for (LONG dy = -400; dy <= 400; dy += (dy > -40 && dy < 40) ? 1 : 7) {
            ASSERT_EQ(VectorAngle(dx, dy), ScannedAngle(dx, dy)) << dx << "," << dy;
        }
    }
    // Each tangent's edges: r exactly at a tangent and one below, for steep and shallow vectors.
    for (ULONG t : kTangents) {
        for (LONG dx : {1, 3, 7, 1000}) {
            for (LONG delta : {-1, 0, 1}) {
                const long long dy = (static_cast<long long>(t) * dx) / 1000 + delta;
                if (dy > 0 && dy < 0x7FFFFFFF) {
                    const LONG y = static_cast<LONG>(dy);
                    EXPECT_EQ(VectorAngle(dx, y), ScannedAngle(dx, y)) << dx << "," << y;
                    EXPECT_EQ(VectorAngle(-dx, -y), ScannedAngle(-dx, -y)) << -dx << "," << -y;
                }
            }
        }
    }
    // The extremes of the arguments.
    const LONG extremes[] = {-2147483647 - 1, -2147483647, -65536, -1, 1, 65536, 2147483647};
    for (LONG dx : extremes) {
        for (LONG dy : extremes) {
            EXPECT_EQ(VectorAngle(dx, dy), ScannedAngle(dx, dy)) << dx << "," << dy;
        }
    }
}

TEST(EngineLookupTest, ModelRowByIndexMatchesTheRowWithThatCode) {
    for (int code = 0; code < 256; ++code) {
        const ModelDescriptor* row = FindModelDescriptor(static_cast<UCHAR>(code));
        if (row != nullptr) {
            EXPECT_EQ(row->ModelCode, code);
        }
    }
    // The models the notebook knows all have rows; codes without one get none.
    for (UCHAR code : {0x20, 0x21, 0x30, 0x31, 0x40, 0x4F, 0x53, 0x63, 0x70, 0x72}) {
        EXPECT_NE(FindModelDescriptor(code), nullptr) << int(code);
    }
    for (UCHAR code : {0x00, 0x01, 0x02, 0x22, 0x4E, 0x73, 0xFF}) {
        EXPECT_EQ(FindModelDescriptor(code), nullptr) << int(code);
    }
}

} // namespace
