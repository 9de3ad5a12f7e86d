// The simulated desktop's input queue, shell, hooks and magnifier, behind the input port.
//
// Nothing here reaches a real screen: every call is recorded as one InputRecord with a readable
// line, and the state the calls change is kept so a test can ask for it afterwards -- which keys are
// still held down, the installed hooks, the magnifier's level and the programs started with their
// folders. The record keeps the newest kRecordLimit inputs and the list of started programs the
// newest kRecordLimit starts: a simulator run of any length streams them through the observer and
// must not keep them all. A SendInput of several inputs records each input in order. An observer, when set,
// sees every record as it is made (the simulator stamps it with its virtual time there); it is called with
// the lock released, on the thread that made the call.
//
// The shell knows which programs "exist": by default every non-empty path does; tests can name
// paths that do not, which then fail with the Win32 file-not-found code. A program started without a
// folder starts in the current folder, which any non-empty path may become (the host has no
// folders to check).
#pragma once

#include "platform/ports/input.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host {

struct InputRecord {
    enum class Kind { Key, Mouse, Wheel, Shell, Hook, Magnifier };
    Kind kind = Kind::Key;
    std::string text; // e.g. "key Ctrl down", "wheel +360", "shell open C:\\a.exe dir=C:\\"
    // Key: the virtual key and whether it went up; Mouse/Wheel: the flags and the signed amount;
    // Shell: file and directory.
    std::uint32_t code = 0;
    bool up = false;
    std::int32_t amount = 0;
    std::string file;
    std::string directory;
};

struct StartedProgram {
    std::string operation;
    std::string file;
    std::string parameters;
    std::string directory;
};

class HostInput final : public ports::Input {
public:
    // ---- The port ----
    std::uint32_t SendInput(std::uint32_t count, const ports::InputEvent* inputs, std::int32_t size) override;
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extraInfo) override;
    void mouse_event(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy, std::uint32_t data,
                     std::uintptr_t extraInfo) override;
    ports::InstanceHandle ShellExecuteA(ports::WindowHandle owner, const char* operation, const char* file,
                                        const char* parameters, const char* directory,
                                        std::int32_t showCommand) override;
    ports::Bool SetCurrentDirectoryA(const char* path) override;
    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
    ports::HookHandle SetWindowsHookExA(std::int32_t hookKind, ports::HookProc proc) override;
    ports::Bool UnhookWindowsHookEx(ports::HookHandle hook) override;
    ports::Bool MagInitialize() override;
    ports::Bool MagUninitialize() override;
    ports::Bool MagSetFullscreenTransform(float level, std::int32_t xOffset, std::int32_t yOffset) override;
    ports::Bool MagGetFullscreenTransform(float* level, std::int32_t* xOffset,
                                          std::int32_t* yOffset) override;

    // ---- Looking at it (tests, simulator) ----
    static constexpr std::size_t kRecordLimit = 4096;
    std::vector<InputRecord> Records() const; // oldest first, at most kRecordLimit
    std::size_t RecordCount() const;
    std::vector<std::uint8_t> HeldKeys() const; // virtual keys pressed and not released, ascending
    std::vector<StartedProgram> StartedPrograms() const;
    bool HookInstalled(std::int32_t hookKind) const;
    bool MagnifierInitialized() const;
    float MagnifierLevel() const;
    void MarkMissingProgram(const std::string& file);
    std::string CurrentDirectory() const;
    void SetObserver(std::function<void(const InputRecord&)> observer);
    // Forgets records and state (hooks, held keys, magnifier, missing programs).
    void Reset();

    // Readable names ("Ctrl", "Up", "0x41") for virtual keys, as the records use them.
    static std::string KeyName(std::uint32_t vk);

private:
    void RecordLocked(InputRecord record, std::vector<InputRecord>* pending);
    void Notify(const std::vector<InputRecord>& pending);
    void KeyLocked(std::uint32_t vk, bool up, std::vector<InputRecord>* pending);
    void MouseLocked(std::uint32_t flags, std::uint32_t data, std::vector<InputRecord>* pending);

    mutable std::mutex mutex_;
    std::deque<InputRecord> records_;
    std::set<std::uint8_t> held_;
    std::map<std::uintptr_t, std::int32_t> hooks_; // handle -> kind
    std::uintptr_t nextHook_ = 0x7000;
    std::deque<StartedProgram> started_;
    std::set<std::string> missing_;
    std::string currentDirectory_ = "C:\\Program Files\\Morvanta";
    bool magInitialized_ = false;
    float magLevel_ = 1.0f;
    std::int32_t magX_ = 0;
    std::int32_t magY_ = 0;
    std::function<void(const InputRecord&)> observer_;
};

// The process-wide instance that the hook library uses unless given another.
HostInput& DefaultInput();

} // namespace host
