/*
 * Turns the words of a `fav` scenario line into a Step, and later plays that Step against the
 * session's dialogs. ParseFavoritesStep stores the action in step->name and its argument in path,
 * number or on. RunFavoritesStep reads those same fields back, so the two must agree on which
 * field each action uses. `file` and `answer` go straight to the shell's file table and to the
 * open-file answer. Every other action becomes one host::DialogStep pushed to the dialogs, after
 * which the session settles.
 */
#include "sim/scenario/runner_favorites.h"

#include "ZYRFavorite/favorite_resources.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_shell.h"
#include "sim/scenario/runner_desktop.h"

#include <cstdlib>
#include <map>

namespace sim::scenario {

namespace {

// Scenario files are UTF-8; the favourites dialogs speak UTF-16.
std::wstring Widen(const std::string& text) {
    // The lead byte decides the length: 0xF0 and above reads three more bytes, 0xE0 two and 0xC0
    // one. Any lower byte, continuation bytes included, is taken alone. For "é" = C3 A9: code
    // starts as 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        int extra = 0;
        if (c >= 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        // A sequence cut short by the end of the text is still pushed, with the bits read so far.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(code));
    }
    return wide;
}

// Puts the words from index `from` on back together with one blank between each, so a path split
// into words comes back whole: {"file", "C:\\A", "B.exe"} from 1 gives "C:\\A B.exe".
std::string Join(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i) {
        text += (i > from ? " " : "") + words[i];
    }
    return text;
}

// A named button maps to its dialog control id. Any other word must be a whole decimal number from
// 1 to 65535: "0x10" fails because base-10 strtol stops at 'x'.
bool ButtonId(const std::string& word, int* id) {
    static const std::map<std::string, int> kButtons = {
        {"add-more", zyrfav::kPopupAddMore}, {"add", zyrfav::kSettingsAdd},
        {"modify", zyrfav::kSettingsModify}, {"delete", zyrfav::kSettingsDelete},
        {"up", zyrfav::kSettingsUp},         {"down", zyrfav::kSettingsDown},
        {"save", zyrfav::kSettingsSave},     {"cancel", zyrfav::kSettingsCancel},
    };
    auto it = kButtons.find(word);
    if (it != kButtons.end()) {
        *id = it->second;
        return true;
    }
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // An empty word would parse as 0 with end already at the terminator, so it is rejected
    // explicitly. Zero, negatives and values past 0xFFFF are rejected too.
    if (word.empty() || *end != '\0' || value <= 0 || value > 0xFFFF) {
        return false;
    }
    *id = static_cast<int>(value);
    return true;
}

} // namespace

// step->name is set to the action before any check, so it holds the action even when parsing
// fails.
bool ParseFavoritesStep(const std::vector<std::string>& words, Step* step, std::string* error) {
    if (words.empty()) {
        *error = "expected: fav file|row|key|click|answer|activate|deactivate|close|look ...";
        return false;
    }
    const std::string& action = words[0];
    step->name = action;
    if (action == "file") {
        if (words.size() < 2) {
            *error = "expected: fav file PATH";
            return false;
        }
        step->path = Join(words, 1);
        return true;
    }
    if (action == "row") {
        char* end = nullptr;
        // When the word count is not 2, the size test below fails first, so *end is never read
        // while end is null.
        const long row = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
        // "3x" fails because end stops at 'x'. "20" and "-1" fail the 0 to 19 range check.
        if (words.size() != 2 || *end != '\0' || row < 0 || row > 19) {
            *error = "expected: fav row N (0 to 19)";
            return false;
        }
        step->number = static_cast<int>(row);
        return true;
    }
    if (action == "key") {
        if (words.size() != 2 || (words[1] != "up" && words[1] != "down")) {
            *error = "expected: fav key up|down";
            return false;
        }
        // on is true for down and false for up; RunFavoritesStep picks KeyDown or KeyUp from it.
        step->on = words[1] == "down";
        return true;
    }
    if (action == "click") {
        // ButtonId writes step->number only when it succeeds.
        if (words.size() != 2 || !ButtonId(words[1], &step->number)) {
            *error = "expected: fav click add-more|add|modify|delete|up|down|save|cancel|ID";
            return false;
        }
        return true;
    }
    if (action == "answer") {
        if (words.size() < 2) {
            *error = "expected: fav answer PATH|cancel";
            return false;
        }
        step->path = Join(words, 1);
        return true;
    }
    if (action == "activate" || action == "deactivate" || action == "close" || action == "look") {
        if (words.size() != 1) {
            *error = "expected: fav " + action;
            return false;
        }
        return true;
    }
    *error = "unknown fav action '" + action + "'";
    return false;
}

void RunFavoritesStep(DesktopSession& session, const Step& step) {
    host::HostDialogs& dialogs = session.Dialogs();
    const std::string& action = step.name;
    if (action == "file") {
        // No dialog step is pushed and the session is not settled; the file only joins the shell's
        // table.
        session.Shell().AddFile(Widen(step.path));
        return;
    }
    if (action == "answer") {
        // A path spelled exactly "cancel" is taken as the cancel answer (no file).
        if (step.path == "cancel") {
            dialogs.AnswerOpenFile(std::nullopt);
        } else {
            dialogs.AnswerOpenFile(Widen(step.path));
        }
        return;
    }
    host::DialogStep user;
    if (action == "row") {
        user.kind = host::DialogStep::Kind::SelectRow;
        user.row = step.number;
    } else if (action == "key") {
        user.kind = step.on ? host::DialogStep::Kind::KeyDown : host::DialogStep::Kind::KeyUp;
    } else if (action == "click") {
        user.kind = host::DialogStep::Kind::Click;
        user.control = step.number;
    } else if (action == "activate") {
        user.kind = host::DialogStep::Kind::Activate;
    } else if (action == "deactivate") {
        user.kind = host::DialogStep::Kind::Deactivate;
    } else if (action == "close") {
        user.kind = host::DialogStep::Kind::Close;
    } else {
        user.kind = host::DialogStep::Kind::Look;
    }
    // The push comes first, and Settle then lets the control center's threads act on it before the
    // next step.
    dialogs.Push(user);
    session.Settle();
}

} // namespace sim::scenario
