// The uninstaller's four messages in 30 languages, as one table: 1 confirmation text, 2 its
// caption, 3 the restart question, 4 its caption. The host's resource loader picks from it the way
// Windows picks a string-table language for the user; the Windows build generates the resource
// script from the same table.
#pragma once

#include <cstdint>

namespace zyruninst {

struct LanguageTexts {
    std::uint16_t Language; // LANGID
    const wchar_t* Text[4]; // messages 1 to 4
};

constexpr int kLanguageCount = 30;
extern const LanguageTexts kTexts[kLanguageCount];

// Message `id` (1 to 4) in `language`: the exact language, else one with the same primary language
// (the low ten bits), else US English. Null for an id outside 1 to 4.
const wchar_t* LoadText(std::uint16_t language, int id);

} // namespace zyruninst
