// The uninstaller's five messages in 30 languages, as one table: 1 confirmation text, 2 its
// caption, 3 the restart question, 4 its caption, 5 the notice that a run without administrator
// rights removed nothing (shown under caption 2). The host's resource loader picks from it the way
// Windows picks a string-table language for the user; the Windows build generates the resource
// script from the same table.
#pragma once

#include <cstdint>

namespace zyruninst {

constexpr int kMessageCount = 5;

struct LanguageTexts {
    std::uint16_t Language;             // LANGID
    const wchar_t* Text[kMessageCount]; // messages 1 to 5
};

constexpr int kLanguageCount = 30;
extern const LanguageTexts kTexts[kLanguageCount];

// Message `id` (1 to 5) in `language`: the exact language, else one with the same primary language
// (the low ten bits), else US English. Null for an id outside 1 to 5.
const wchar_t* LoadText(std::uint16_t language, int id);

} // namespace zyruninst
