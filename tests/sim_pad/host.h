// The host side of the keyboard controller for the simulator tests: does what the driver's port
// primitives do (wait for the input buffer, route a byte to the aux device with 0xD4, let the
// virtual clock run) and collects every byte the aux interrupt delivers by reading port 0x60.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/virtual_clock.h"
#include "sim/i8042/i8042.h"

namespace simtest {

struct Delivered {
    vclock::Time time;
    std::uint8_t value;
};

class Host {
public:
    explicit Host(sim::I8042& kbc) : kbc_(kbc) {
        kbc_.SetAuxInterrupt([this] {
            std::uint8_t status = kbc_.ReadPort(sim::I8042::kStatusPort);
            EXPECT_EQ(status & 0x21, 0x21) << "aux interrupt without aux data in the output buffer";
            delivered_.push_back({vclock::Now(), kbc_.ReadPort(sim::I8042::kDataPort)});
        });
    }
    ~Host() { kbc_.SetAuxInterrupt(nullptr); }

    // Polls the status port until the input buffer is empty, letting virtual time pass in 50 us
    // steps (as the driver's busy-wait does); false after 12,000 polls.
    bool WaitInputEmpty() {
        for (int i = 0; i < 12000; ++i) {
            if ((kbc_.ReadPort(sim::I8042::kStatusPort) & sim::I8042::kStatusInputFull) == 0) {
                return true;
            }
            vclock::Advance(50 * vclock::kMicrosecond);
        }
        return false;
    }

    void Command(std::uint8_t c) {
        ASSERT_TRUE(WaitInputEmpty());
        kbc_.WritePort(sim::I8042::kStatusPort, c);
    }

    // Sends one byte to the aux device and lets the answer come in.
    void Send(std::uint8_t b, vclock::Time settle = 5 * vclock::kMillisecond) {
        Command(0xD4);
        ASSERT_TRUE(WaitInputEmpty());
        kbc_.WritePort(sim::I8042::kDataPort, b);
        vclock::Advance(settle);
    }

    // Sends the bytes one after the other; returns what came back (and clears the collection).
    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& bytes) {
        Clear();
        for (std::uint8_t b : bytes) {
            Send(b);
        }
        return Bytes();
    }

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out;
        for (const Delivered& d : delivered_) {
            out.push_back(d.value);
        }
        return out;
    }
    const std::vector<Delivered>& Log() const { return delivered_; }
    void Clear() { delivered_.clear(); }

private:
    sim::I8042& kbc_;
    std::vector<Delivered> delivered_;
};

using Bytes = std::vector<std::uint8_t>;

// n acknowledgements.
inline Bytes Acks(std::size_t n) {
    return Bytes(n, 0xFA);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace simtest
