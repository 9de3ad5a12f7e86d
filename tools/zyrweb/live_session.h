// The playground's notebook, kept running between the page's calls. The page sends the session as
// the text of a scenario; a text that only adds lines to the one already run goes on from where the
// notebook stands (the new steps at their own virtual times), anything else starts a new notebook
// and runs the whole text. Both give the same history: a scenario run in pieces is the same run as
// one run of all of it, which is what makes the saved scenario trustworthy.
//
// Every answer carries only what is new since the last one (bounded, the newest kept), so the cost
// of a change does not grow with the length of the session. The whole history stays in the
// notebook for the picture and for the expectations a saved scenario gets.
//
// One live session per process: the runner owns process-wide state (the kernel stand-in, the
// command library).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sim/scenario/scenario.h"

namespace zyrweb {

class LiveSession {
public:
    // The newest entries and wire bursts one answer carries at most (entries: that many events,
    // as many of the control center's doings and as many of the rest); older new ones are counted.
    static constexpr std::size_t kMaxAnswerEntries = 400;
    static constexpr std::size_t kMaxAnswerBursts = 120;

    explicit LiveSession(std::string factoryFile);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Runs the session's text (see above); a JSON object: "ok", "errors" (the text does not parse:
    // nothing ran and the notebook stays as it was), "error" (the run stopped), "faults" (new kernel
    // misuse), "failures", "passed", "replayed" (true: a new notebook ran the whole text),
    // "steps" (steps run by this call), "geometry", "virtualMs", "entries" (the new timeline
    // entries but the wire's, "zyrsim run --json" objects), "wire" (the new bytes on the aux wire
    // as bursts), "skipped" (new entries left out for the bound), "entryTotal".
    std::string Run(const std::string& text);
    // Runs the text run so far with `added` after it: Run(Text() + added), without handing the
    // whole text over again (a change costs what it adds, however long the session).
    std::string RunAdded(const std::string& added);
    // Ends the notebook; the next Run starts a new one.
    void Reset();

    // The picture of the whole session so far (as "zyrsim run --svg" draws it); from and to in
    // milliseconds, negative for none. Empty before the first run.
    std::string Picture(double fromMs, double toMs);
    // What the expectations of a saved session count: "events" ([name, count] in first-seen order),
    // "buttons" ([flags, count] of reports with button changes), "reports" (their number).
    std::string Summary() const;
    // Runs the session with expectation lines ("expect ...") after it on a new notebook, as
    // "zyrsim check" runs the saved file: "ok", "passed", "failures", "error", "errors" (lines that
    // do not parse: nothing ran). The new notebook then goes on as the live one (its history is
    // the same); the session's next lines run after the expectations.
    std::string Check(const std::string& expectations);

    // The text run so far (for tests).
    const std::string& Text() const;
    // The live runner; null before the first run or after Reset (for tests).
    sim::scenario::Runner* LiveRunner();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A tray icon's or gesture cursor's picture as a PNG data address with its name:
// {"name":..., "png":"data:image/png;base64,..."}; "null" for a resource that has no picture.
std::string ArtJson(int resource, bool cursor);

} // namespace zyrweb
