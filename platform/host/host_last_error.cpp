#include "platform/host/host_last_error.h"

#include "platform/host/host_sync.h"

namespace host {

// One last error per thread for every port, as in Win32: the session's waits and windows keep it,
// and the installation services write the same one.
std::uint32_t ThreadLastError() {
    return ThreadLastErrorValue();
}

void SetThreadLastError(std::uint32_t code) {
    SetThreadLastErrorValue(code);
}

std::string NarrowText(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (; *text != L'\0'; ++text) {
        const auto unit = static_cast<std::uint32_t>(*text);
        out.push_back(unit <= 0xFF ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return out;
}

std::wstring WideText(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace host
