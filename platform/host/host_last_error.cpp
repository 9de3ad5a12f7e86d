#include "platform/host/host_last_error.h"

namespace host {

namespace {
thread_local std::uint32_t lastError = 0;
}

std::uint32_t ThreadLastError() {
    return lastError;
}

void SetThreadLastError(std::uint32_t code) {
    lastError = code;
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
