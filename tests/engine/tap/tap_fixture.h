// Tables of packets and timer waits for the tap engine and auto scroll, with the button flags and
// the tap and auto-scroll events expected per row. Each frame is sent by the simulated pad through
// the whole report path; the timers fire while virtual time runs and their packets come back the
// same way.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/engine/engine.h"
#include "tests/engine/engine_harness.h"

namespace engine_test {

struct Row {
    bool isWait = false;
    sim::PadFrame frame;
    vclock::Time wait = 0;
    USHORT buttons = 0;              // OR of the button flags of every report of the row
    std::vector<std::string> events; // tap and auto-scroll events of the row, in order
};

inline Row F(const sim::PadFrame& frame, USHORT buttons = 0, std::vector<std::string> events = {}) {
    Row r;
    r.frame = frame;
    r.buttons = buttons;
    r.events = std::move(events);
    return r;
}
inline Row W(int milliseconds, USHORT buttons = 0, std::vector<std::string> events = {}) {
    Row r;
    r.isWait = true;
    r.wait = milliseconds * vclock::kMillisecond;
    r.buttons = buttons;
    r.events = std::move(events);
    return r;
}

// The tap of one still finger at (x, y): three packets, then the lift with `liftButtons`.
inline std::vector<Row> Tap(int x, int y, USHORT liftButtons, std::vector<std::string> liftEvents = {}) {
    return {F(One(x, y)), F(One(x, y)), F(One(x, y)), F(Lift(), liftButtons, std::move(liftEvents))};
}
inline std::vector<Row> Join(std::initializer_list<std::vector<Row>> parts) {
    std::vector<Row> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class TapTable : public EngineHarness {
protected:
    // Sends the rows through the pad, the report path and the class driver, checking each row's
    // buttons (OR of every report it produced, timer packets included) and tap events.
    void RunRows(const std::vector<Row>& rows) {
        Reports();
        Events();
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(testing::Message() << "row " << i << (row.isWait ? " (wait)" : " (frame)"));
            if (row.isWait) {
                Wait(row.wait);
            } else {
                Packet(row.frame);
            }
            USHORT buttons = 0;
            for (const MOUSE_INPUT_DATA& r : Reports()) {
                buttons |= r.ButtonFlags;
            }
            EXPECT_EQ(buttons, row.buttons);
            EXPECT_EQ(TapEvents(Events()), row.events);
        }
    }

    static std::vector<std::string> TapEvents(const std::vector<std::string>& all) {
        static const std::set<std::string> kWatched = {"ZYRGesture_One_Tap", "ZYRGesture_Two_Tap",
                                                       "ZYRGesture_Three_Tap", "ZYRGesture_Auto_Scroll_Start",
                                                       "ZYRGesture_Auto_Scroll_End"};
        std::vector<std::string> out;
        for (const auto& e : all) {
            if (kWatched.count(e) != 0) {
                out.push_back(e);
            }
        }
        return out;
    }
};

} // namespace engine_test
