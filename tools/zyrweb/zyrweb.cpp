// zyrweb: the simulator's entry point for the browser playground (web/). The page turns what the
// user does on its pad drawing into scenario lines and hands the session here; the notebook with
// the real driver, command library and control center keeps running between calls, and each call
// runs only what the page added (live_session.h). A session that changed otherwise (another model,
// a loaded file) runs anew.
//
// Every answer is one string held until the next call; the page copies it out at once.
#include <string>

#include "sim/scenario/scenario.h"
#include "tools/zyrweb/live_session.h"

namespace {

// Where the build puts the installation's factory values inside the module's file system.
constexpr const char* kFactoryFile = "/zyr/factory.reg";

zyrweb::LiveSession& Live() {
    static zyrweb::LiveSession live(kFactoryFile);
    return live;
}

const char* Answer(std::string text) {
    static std::string answer;
    answer = std::move(text);
    return answer.c_str();
}

} // namespace

extern "C" {

// Runs the session's text (LiveSession::Run).
const char* ZyrWebRun(const char* text) {
    return Answer(Live().Run(text == nullptr ? std::string() : std::string(text)));
}

// Runs the lines added to the session since the last run (LiveSession::RunAdded).
const char* ZyrWebRunAdded(const char* added) {
    return Answer(Live().RunAdded(added == nullptr ? std::string() : std::string(added)));
}

// Ends the live notebook; the next run starts anew.
void ZyrWebReset() {
    Live().Reset();
}

// The picture of the session so far; from and to in milliseconds, a negative value for none.
const char* ZyrWebSvg(double fromMs, double toMs) {
    return Answer(Live().Picture(fromMs, toMs));
}

// The counts a saved session's expectations state (LiveSession::Summary).
const char* ZyrWebSummary() {
    return Answer(Live().Summary());
}

// The session with these expectation lines after it, run as "zyrsim check" runs the saved file.
const char* ZyrWebCheck(const char* expectations) {
    return Answer(Live().Check(expectations == nullptr ? std::string() : std::string(expectations)));
}

// A tray icon's (cursor 0) or gesture cursor's (cursor 1) picture with its name.
const char* ZyrWebArt(int resource, int cursor) {
    return Answer(zyrweb::ArtJson(resource, cursor != 0));
}

// The model codes a pad can be built for, as "0x20, 0x21, ...".
const char* ZyrWebModels() {
    return Answer(sim::scenario::KnownModelCodes());
}

} // extern "C"
