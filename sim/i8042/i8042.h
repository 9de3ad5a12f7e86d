// The simulated i8042 keyboard controller: status port 0x64, data port 0x60, the controller
// commands the package and the port driver use, and the auxiliary (PS/2 mouse) port.
//
// Bytes from the auxiliary device reach the host one at a time: a byte waiting in the device is
// moved to the output buffer (status bits 0 and 5 set) after one byte time on the virtual clock,
// and the auxiliary interrupt (IRQ 12) is raised; the next byte follows only once the host has
// read port 0x60. Bytes the host writes to the device (after 0xD4) arrive at the device after one
// byte time as well; while the host's write is in flight, status bit 1 (input buffer full) is set.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/virtual_clock.h"

namespace sim {

class AuxLine;

// A device on the auxiliary port.
class AuxDevice {
public:
    virtual ~AuxDevice() = default;
    virtual void Attach(AuxLine* line) = 0;
    // A byte the host sent to the device arrived.
    virtual void HostByte(std::uint8_t b) = 0;
};

// The device's side of the wire: bytes the device sends to the host.
class AuxLine {
public:
    virtual ~AuxLine() = default;
    virtual void DeviceSend(std::uint8_t b) = 0;
};

struct PortAccess {
    vclock::Time time;
    bool write;
    std::uint16_t port;
    std::uint8_t value;
};

class I8042 final : public AuxLine {
public:
    static constexpr std::uint16_t kDataPort = 0x60;
    static constexpr std::uint16_t kStatusPort = 0x64;
    static constexpr std::uint8_t kStatusOutputFull = 0x01;
    static constexpr std::uint8_t kStatusInputFull = 0x02;
    static constexpr std::uint8_t kStatusAuxData = 0x20;

    I8042();
    ~I8042() override;

    void AttachAux(AuxDevice* device); // null detaches
    void SetAuxInterrupt(std::function<void()> raise);
    void SetKeyboardInterrupt(std::function<void()> raise);
    void SetByteTime(vclock::Time t); // default 1 ms (a device clocking at 11 kHz)
    vclock::Time ByteTime() const;

    // The device drives the wire's clock: a byte is a frame of 11 bits (start, eight data, parity,
    // stop), and a PS/2 device clocks at 10 to 16.7 kHz. The byte times that range allows:
    static constexpr vclock::Time kFastestByteTime = 11 * vclock::kSecond / 16700; // about 0.66 ms
    static constexpr vclock::Time kSlowestByteTime = 11 * vclock::kSecond / 10000; // 1.1 ms
    // Sets the byte time a device clocking for `deviceByteTime` a byte gives the wire: a device
    // that would be faster or slower than the range allows is held to its bound. Returns the byte
    // time now in force.
    vclock::Time FollowDeviceClock(vclock::Time deviceByteTime);

    std::uint8_t ReadPort(std::uint16_t port); // 0x60 or 0x64; anything else is refused (fault)
    void WritePort(std::uint16_t port, std::uint8_t value);

    // AuxLine
    void DeviceSend(std::uint8_t b) override;

    // The keyboard: a byte it sends waits in the keyboard while the keyboard interface is disabled
    // or the output buffer is busy, crosses in one byte time, lands in the output buffer (status bit
    // 0, bit 5 clear) and raises the keyboard interrupt kKeyboardInterruptLatency later, when the
    // byte is still there (the time the interrupt takes to reach the processor).
    static constexpr vclock::Time kKeyboardInterruptLatency = 20 * vclock::kMicrosecond;
    void KeyboardSend(std::uint8_t b);
    std::size_t KeyboardBytesWaiting() const; // sent by the keyboard, not yet landed

    bool AuxInterfaceEnabled() const;
    bool KeyboardInterfaceEnabled() const;
    const std::vector<PortAccess>& Accesses() const; // every port access, in order
    // Every byte that crossed the aux wire: to the device (toDevice) or to the host.
    struct WireByte {
        vclock::Time time;
        bool toDevice;
        std::uint8_t value;
    };
    const std::vector<WireByte>& Wire() const;
    // Called for every byte as it crosses the wire, whether or not the history is kept.
    void SetWireObserver(std::function<void(const WireByte&)> observer);
    // False: Accesses() and Wire() stop growing, so that a long run keeps no per-byte history.
    void KeepHistory(bool keep);
    // Bytes the device has sent that the host has not read from the data port yet.
    std::size_t BytesToHost() const;
    std::vector<std::string> Errors() const; // misuse seen (unknown port, unknown command)

private:
    struct Impl;
    Impl* impl_;
};

} // namespace sim
