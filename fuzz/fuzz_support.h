// Shared by the fuzz targets that run the kernel stand-in: a misuse fault is a finding, and an
// input is read front to back by a small cursor that yields zeros once it is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/km_sim.h"

namespace fuzz {

inline void FaultsAreFatal() {
    static const bool installed = [] {
        km::SetFaultHandler([](const std::string& message) {
            std::fprintf(stderr, "kernel misuse: %s\n", message.c_str());
            std::abort();
        });
        return true;
    }();
    (void)installed;
}

// Aborts with a message when a check the sanitizers cannot make fails.
inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::size_t Left() const { return Empty() ? 0 : size_ - at_; }
    std::uint8_t Next() { return Empty() ? 0 : data_[at_++]; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzz
