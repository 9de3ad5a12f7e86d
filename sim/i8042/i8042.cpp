// The simulated keyboard controller.
//
// Model, as seen from the host:
// - Controller commands written to port 0x64 take effect at once (the input buffer is never busy
//   with them): 0x20 read command byte, 0x60 write command byte (value follows on port 0x60),
//   0xA7/0xA8 disable/enable the auxiliary interface, 0xA9 aux interface test (answers 0x00),
//   0xAA controller self test (answers 0x55), 0xAB keyboard interface test (answers 0x00),
//   0xAD/0xAE disable/enable the keyboard interface, 0xD4 route the next data byte to the aux
//   device. Any other command is recorded as an error and ignored.
// - A data byte after 0xD4 keeps the input buffer full for one byte time and then reaches the aux
//   device. With no device attached the controller answers 0xFE in its place, as a real controller
//   does after a transmit time-out.
// - A data byte without 0xD4 (or 0x60) is meant for the keyboard. The keyboard answers nothing:
//   the byte is accepted (recorded as an access) and ignored.
// - Bytes from the keyboard (KeyboardSend) wait in the keyboard while its interface is disabled
//   (0xAD) or the output buffer holds a byte; then one crosses in one byte time, lands without the
//   aux bit and raises the keyboard interrupt a little later (kKeyboardInterruptLatency), when the
//   command byte enables it (bit 0) and the byte has not been read meanwhile.
// - Bytes from the aux device wait in the device until the aux interface is enabled and the output
//   buffer is empty; then one byte crosses the wire in one byte time, lands in the output buffer
//   (status bits 0 and 5) and raises the aux interrupt when the command byte enables it (bit 1).
//   Reading port 0x60 empties the output buffer and lets the next byte come.
// - The controller's own answers (0x20, 0xA9, 0xAA, 0xAB) go straight to the output buffer,
//   without the aux bit and without an interrupt.
#include "sim/i8042/i8042.h"

#include <cstdio>

namespace sim {

namespace {

constexpr std::uint8_t kStatusSystemFlag = 0x04;
constexpr std::uint8_t kCmdKeyboardInterruptEnable = 0x01;
constexpr std::uint8_t kCmdAuxInterruptEnable = 0x02;
constexpr std::uint8_t kCmdKeyboardDisabled = 0x10;
constexpr std::uint8_t kCmdAuxDisabled = 0x20;
constexpr std::uint8_t kDefaultCommandByte = 0x47; // keyboard and aux interrupts, system flag, translation

std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(v));
    return buf;
}

} // namespace

struct I8042::Impl {
    AuxDevice* device = nullptr;
    std::function<void()> auxInterrupt;
    std::function<void()> keyboardInterrupt;
    vclock::Time byteTime = vclock::kMillisecond;

    std::uint8_t commandByte = kDefaultCommandByte;
    // What the next data-port write means.
    enum class DataTarget { Keyboard, Aux, CommandByte } nextData = DataTarget::Keyboard;

    bool outputFull = false;
    bool outputAux = false;
    std::uint8_t output = 0;

    bool inputFull = false;                // a byte to the device is in flight
    vclock::EventId toDeviceEvent = 0;     // its arrival
    std::deque<std::uint8_t> fromDevice;   // bytes the device has sent that have not crossed yet
    vclock::EventId fromDeviceEvent = 0;   // the byte now crossing
    std::deque<std::uint8_t> fromKeyboard; // keyboard bytes that have not crossed yet
    vclock::EventId fromKeyboardEvent = 0;
    vclock::EventId keyboardInterruptEvent = 0;

    std::vector<PortAccess> accesses;
    std::vector<WireByte> wire;
    std::vector<std::string> errors;
    std::function<void(const WireByte&)> wireObserver;
    bool keepHistory = true;

    void Crossed(bool toDevice, std::uint8_t b) {
        const WireByte crossed{vclock::Now(), toDevice, b};
        if (keepHistory) {
            wire.push_back(crossed);
        }
        if (wireObserver) {
            wireObserver(crossed);
        }
    }
    void Accessed(bool write, std::uint16_t port, std::uint8_t value) {
        if (keepHistory) {
            accesses.push_back({vclock::Now(), write, port, value});
        }
    }

    bool AuxEnabled() const { return (commandByte & kCmdAuxDisabled) == 0; }

    void Error(const std::string& text) { errors.push_back(text); }

    // Moves the next device byte towards the output buffer when the wire is free.
    void Pump() {
        if (fromDeviceEvent != 0 || fromDevice.empty() || outputFull || !AuxEnabled()) {
            return;
        }
        fromDeviceEvent = vclock::After(
            byteTime,
            [this] {
                fromDeviceEvent = 0;
                if (fromDevice.empty() || outputFull || !AuxEnabled()) {
                    return; // conditions changed meanwhile; the byte waits in the device
                }
                std::uint8_t b = fromDevice.front();
                fromDevice.pop_front();
                Crossed(false, b);
                output = b;
                outputFull = true;
                outputAux = true;
                if ((commandByte & kCmdAuxInterruptEnable) != 0 && auxInterrupt) {
                    auxInterrupt();
                }
            },
            "i8042 aux byte to host");
    }

    bool KeyboardEnabled() const { return (commandByte & kCmdKeyboardDisabled) == 0; }

    // Moves the next keyboard byte towards the output buffer when it is free.
    void KeyboardPump() {
        if (fromKeyboardEvent != 0 || fromKeyboard.empty() || outputFull || !KeyboardEnabled()) {
            return;
        }
        fromKeyboardEvent = vclock::After(
            byteTime,
            [this] {
                fromKeyboardEvent = 0;
                if (fromKeyboard.empty() || outputFull) {
                    return; // the output buffer is taken: the byte waits for the next read
                }
                output = fromKeyboard.front();
                fromKeyboard.pop_front();
                outputFull = true;
                outputAux = false;
                keyboardInterruptEvent = vclock::After(
                    kKeyboardInterruptLatency,
                    [this] {
                        keyboardInterruptEvent = 0;
                        if (outputFull && !outputAux && (commandByte & kCmdKeyboardInterruptEnable) != 0 &&
                            keyboardInterrupt) {
                            keyboardInterrupt();
                        }
                    },
                    "i8042 keyboard interrupt");
            },
            "i8042 keyboard byte to host");
    }

    void ControllerAnswer(std::uint8_t b) {
        output = b;
        outputFull = true;
        outputAux = false;
    }

    void SendToDevice(std::uint8_t b) {
        if (inputFull) {
            Error("data byte " + Hex(b) + " written while the input buffer is full; dropped");
            return;
        }
        inputFull = true;
        toDeviceEvent = vclock::After(
            byteTime,
            [this, b] {
                toDeviceEvent = 0;
                inputFull = false;
                if (device == nullptr) {
                    // Transmit time-out: the controller answers in the device's place.
                    fromDevice.push_back(0xFE);
                    Pump();
                    return;
                }
                Crossed(true, b);
                device->HostByte(b);
            },
            "i8042 byte to aux device");
    }

    void Command(std::uint8_t c) {
        nextData = DataTarget::Keyboard; // a new command cancels a pending routing
        switch (c) {
        case 0x20:
            ControllerAnswer(commandByte);
            break;
        case 0x60:
            nextData = DataTarget::CommandByte;
            break;
        case 0xA7:
            commandByte |= kCmdAuxDisabled;
            break;
        case 0xA8:
            commandByte &= static_cast<std::uint8_t>(~kCmdAuxDisabled);
            Pump();
            break;
        case 0xA9:
        case 0xAB:
            ControllerAnswer(0x00);
            break;
        case 0xAA:
            ControllerAnswer(0x55);
            break;
        case 0xAD:
            commandByte |= kCmdKeyboardDisabled;
            break;
        case 0xAE:
            commandByte &= static_cast<std::uint8_t>(~kCmdKeyboardDisabled);
            KeyboardPump();
            break;
        case 0xD4:
            nextData = DataTarget::Aux;
            break;
        default:
            Error("unknown controller command " + Hex(c));
            break;
        }
    }

    void Data(std::uint8_t b) {
        DataTarget target = nextData;
        nextData = DataTarget::Keyboard;
        switch (target) {
        case DataTarget::Aux:
            SendToDevice(b);
            break;
        case DataTarget::CommandByte:
            commandByte = b;
            Pump();
            break;
        case DataTarget::Keyboard:
            break; // no keyboard on this controller: accepted and ignored
        }
    }
};

I8042::I8042() : impl_(new Impl) {}

I8042::~I8042() {
    vclock::Cancel(impl_->toDeviceEvent);
    vclock::Cancel(impl_->fromDeviceEvent);
    vclock::Cancel(impl_->fromKeyboardEvent);
    vclock::Cancel(impl_->keyboardInterruptEvent);
    delete impl_;
}

void I8042::AttachAux(AuxDevice* device) {
    if (impl_->device == device) {
        return;
    }
    if (impl_->device != nullptr) {
        impl_->device->Attach(nullptr);
    }
    impl_->fromDevice.clear();
    impl_->device = device;
    if (device != nullptr) {
        device->Attach(this);
    }
}

void I8042::SetAuxInterrupt(std::function<void()> raise) {
    impl_->auxInterrupt = std::move(raise);
}
void I8042::SetKeyboardInterrupt(std::function<void()> raise) {
    impl_->keyboardInterrupt = std::move(raise);
}
void I8042::SetByteTime(vclock::Time t) {
    impl_->byteTime = t;
}
vclock::Time I8042::ByteTime() const {
    return impl_->byteTime;
}
vclock::Time I8042::FollowDeviceClock(vclock::Time deviceByteTime) {
    impl_->byteTime = deviceByteTime < kFastestByteTime   ? kFastestByteTime
                      : deviceByteTime > kSlowestByteTime ? kSlowestByteTime
                                                          : deviceByteTime;
    return impl_->byteTime;
}

std::uint8_t I8042::ReadPort(std::uint16_t port) {
    Impl& s = *impl_;
    std::uint8_t value = 0xFF;
    if (port == kStatusPort) {
        value = kStatusSystemFlag;
        if (s.outputFull) {
            value |= kStatusOutputFull;
        }
        if (s.outputAux && s.outputFull) {
            value |= kStatusAuxData;
        }
        if (s.inputFull) {
            value |= kStatusInputFull;
        }
    } else if (port == kDataPort) {
        value = s.output; // an empty buffer reads as the last byte it held
        s.outputFull = false;
        s.outputAux = false;
    } else {
        s.Error("read of unknown port " + Hex(port));
    }
    s.Accessed(false, port, value);
    if (port == kDataPort) {
        s.Pump();
        s.KeyboardPump();
    }
    return value;
}

void I8042::WritePort(std::uint16_t port, std::uint8_t value) {
    Impl& s = *impl_;
    s.Accessed(true, port, value);
    if (port == kStatusPort) {
        s.Command(value);
    } else if (port == kDataPort) {
        s.Data(value);
    } else {
        s.Error("write of " + Hex(value) + " to unknown port " + Hex(port));
    }
}

void I8042::DeviceSend(std::uint8_t b) {
    impl_->fromDevice.push_back(b);
    impl_->Pump();
}

void I8042::KeyboardSend(std::uint8_t b) {
    impl_->fromKeyboard.push_back(b);
    impl_->KeyboardPump();
}

std::size_t I8042::KeyboardBytesWaiting() const {
    return impl_->fromKeyboard.size();
}

bool I8042::AuxInterfaceEnabled() const {
    return impl_->AuxEnabled();
}
bool I8042::KeyboardInterfaceEnabled() const {
    return (impl_->commandByte & kCmdKeyboardDisabled) == 0;
}
const std::vector<PortAccess>& I8042::Accesses() const {
    return impl_->accesses;
}
const std::vector<I8042::WireByte>& I8042::Wire() const {
    return impl_->wire;
}
void I8042::SetWireObserver(std::function<void(const WireByte&)> observer) {
    impl_->wireObserver = std::move(observer);
}
void I8042::KeepHistory(bool keep) {
    impl_->keepHistory = keep;
}
std::size_t I8042::BytesToHost() const {
    return impl_->fromDevice.size() + (impl_->outputFull && impl_->outputAux ? 1 : 0);
}
std::vector<std::string> I8042::Errors() const {
    return impl_->errors;
}

} // namespace sim
