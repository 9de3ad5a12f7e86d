// The simulated desktop's registry: a hive that keeps real state behind the registry port.
//
// It behaves as Windows does where package code depends on it:
//   - key and value names compare case-insensitively and keep the case they were created with;
//   - a value keeps exactly the type and bytes it was written with (a REG_SZ written without its
//     terminating zero is read back without one);
//   - a missing key or value is kErrorFileNotFound; a buffer too small is kErrorMoreData with the
//     size needed;
//   - a key with subkeys cannot be deleted (kErrorAccessDenied), and deletion never descends;
//   - handles carry the access they were opened with: reading needs KEY_QUERY_VALUE, writing
//     KEY_SET_VALUE, creating a new subkey KEY_CREATE_SUB_KEY; a handle on a key that was deleted
//     answers kErrorKeyDeleted;
//   - values enumerate in the order they were first written; intermediate keys are created by
//     RegCreateKeyExA.
// One switch models a user without administrator rights: with SetMachineWritable(false) every write
// below HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT (and any open for write access there) is refused
// with kErrorAccessDenied.
//
// All calls are serialised by one mutex, so the control center's threads can share one hive.
// Every change is appended to a change log that tests read, and handed at once to the change
// observer, if one is set, so the simulator's timeline shows it at the moment it happened.
//
// The hive persists as registry export text (reg_text.h). LoadFile replaces the whole hive with a
// file's content; ImportFile merges a file into it, as regedit does (the installation uses this for
// the factory values). Both check the whole text first and change nothing when it is malformed.
// SaveFile writes the hive atomically (atomic_file.h), as UTF-16LE text with its byte-order mark.
#pragma once

#include "platform/host/atomic_file.h"
#include "platform/host/reg_text.h"
#include "platform/ports/registry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct RegChange {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue, Load };
    std::uint64_t sequence = 0; // 1, 2, 3, ... over the hive's life
    Kind kind = Kind::CreateKey;
    std::string key; // full path, root name first; for Load: what was loaded
    RegValue value;  // SetValue: the value written; DeleteValue: its name

    // One line for a timeline, e.g. set [HKEY_CURRENT_USER\Software\Morvanta] "IconType"=dword:00000001
    std::string Describe() const;
};

class HostRegistry final : public ports::Registry {
public:
    HostRegistry();
    ~HostRegistry() override;
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    // ---- The port ----
    ports::RegStatus RegOpenKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                   ports::RegKey* result) override;
    ports::RegStatus RegCreateKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                     ports::RegKey* result, std::uint32_t* disposition) override;
    ports::RegStatus RegCloseKey(ports::RegKey key) override;
    ports::RegStatus RegQueryValueExA(ports::RegKey key, const char* valueName, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) override;
    ports::RegStatus RegSetValueExA(ports::RegKey key, const char* valueName, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) override;
    ports::RegStatus RegDeleteValueA(ports::RegKey key, const char* valueName) override;
    ports::RegStatus RegDeleteKeyA(ports::RegKey key, const char* subKey) override;
    ports::RegStatus RegEnumValueA(ports::RegKey key, std::uint32_t index, char* valueName,
                                   std::uint32_t* valueNameSize, std::uint32_t* type, std::uint8_t* data,
                                   std::uint32_t* dataSize) override;
    ports::RegStatus RegQueryInfoKeyA(ports::RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                      std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                      std::uint32_t* maxValueLen) override;

    // Wide forms (host_registry_wide.cpp): names and string data are narrowed to the hive's code
    // page (Latin-1: each wide character up to 0xFF is one byte, any other is stored as '?', as a
    // narrow reader on Windows would see it) and widened again on the way out, then handed to the
    // narrow calls above.
    ports::RegStatus RegOpenKeyExW(ports::RegKey key, const wchar_t* subKey, ports::RegSam desired,
                                   ports::RegKey* result) override;
    ports::RegStatus RegCreateKeyExW(ports::RegKey key, const wchar_t* subKey, ports::RegSam desired,
                                     ports::RegKey* result, std::uint32_t* disposition) override;
    ports::RegStatus RegQueryValueExW(ports::RegKey key, const wchar_t* valueName, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) override;
    ports::RegStatus RegSetValueExW(ports::RegKey key, const wchar_t* valueName, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) override;
    ports::RegStatus RegDeleteValueW(ports::RegKey key, const wchar_t* valueName) override;
    ports::RegStatus RegDeleteKeyW(ports::RegKey key, const wchar_t* subKey) override;
    ports::RegStatus RegQueryInfoKeyW(ports::RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                      std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                      std::uint32_t* maxValueLen) override;

    // ---- The hive as a whole ----
    // Replace the hive with the text's keys. Open handles then answer kErrorKeyDeleted. One Load
    // entry goes to the change log.
    bool LoadText(const std::string& text, RegTextError* error);
    bool LoadFile(const std::string& path, RegTextError* error);
    // Merge the text's operations into the hive; each change goes to the change log.
    bool ImportText(const std::string& text, RegTextError* error);
    bool ImportFile(const std::string& path, RegTextError* error);
    // The hive as export text (every key, roots only when they hold values); empty when a name cannot
    // be written in the format (a line break in a key or value name), which SaveFile reports.
    std::string SaveText() const;
    bool SaveFile(const std::string& path, std::string* error);
    // The next SaveFile stops at this point, as if the process died there (for tests).
    void InjectSaveFault(WriteFault fault);

    // ---- Looking inside (tests, simulator) ----
    // Paths are full, root name first ("HKEY_CURRENT_USER\Software\Morvanta").
    bool KeyExists(const std::string& path) const;
    std::optional<RegValue> ReadValue(const std::string& keyPath, const std::string& valueName) const;
    std::vector<RegValue> Values(const std::string& keyPath) const;         // in enumeration order
    std::vector<std::string> SubKeyNames(const std::string& keyPath) const; // sorted case-insensitively
    std::vector<RegChange> Changes() const;
    void ClearChanges();
    // Called with every change as it is made, on the thread that made it, with the hive's lock held:
    // the observer must not call into the hive. Null: none.
    void SetChangeObserver(std::function<void(const RegChange&)> observer);
    std::size_t OpenKeyCount() const; // handles not yet closed

    void SetMachineWritable(bool writable);

    // Runs `change` once, just before the next RegQueryValueExA that reads the data of a value
    // named `valueName` (in any key), and outside the hive's lock, so that it may write: as another
    // thread can between a caller's sizing call and its reading call (tests).
    void ChangeBeforeNextValueRead(const std::string& valueName, std::function<void()> change);

private:
    struct Node;
    struct OpenKey {
        std::shared_ptr<Node> node;
        ports::RegSam access = 0;
    };

    ports::RegStatus Resolve(ports::RegKey key, std::shared_ptr<Node>* node, ports::RegSam* access) const;
    ports::RegStatus ResolveWithAccess(ports::RegKey key, ports::RegSam needed,
                                       std::shared_ptr<Node>* node) const;
    ports::RegStatus ResolveSubKey(ports::RegKey key, const char* subKey, std::shared_ptr<Node>* node,
                                   ports::RegSam* access) const;
    bool IsMachine(const Node& node) const;
    ports::RegKey AddHandle(std::shared_ptr<Node> node, ports::RegSam access);
    std::shared_ptr<Node> FindPath(const std::string& fullPath) const;
    std::string PathOf(const Node& node) const;
    void Record(RegChange::Kind kind, const Node& node, RegValue value = RegValue());
    std::shared_ptr<Node> CreateChild(const std::shared_ptr<Node>& parent, const std::string& name, bool log);
    void DetachTree(const std::shared_ptr<Node>& node, bool log);
    void SetValueLocked(Node& node, RegValue value, bool log);
    bool Replace(const std::string& text, const std::string& source, RegTextError* error);
    void ApplyOps(const std::vector<RegTextOp>& ops, bool log);
    void CollectKeys(const Node& node, bool includeSelf, std::vector<RegTextKey>* keys) const;

    mutable std::mutex mutex_;
    std::shared_ptr<Node> roots_[kRegRootCount];
    std::map<std::uintptr_t, OpenKey> handles_;
    std::uintptr_t nextHandle_ = 0x1000;
    std::vector<RegChange> changes_;
    std::function<void(const RegChange&)> observer_;
    std::uint64_t nextSequence_ = 1;
    bool machineWritable_ = true;
    WriteFault saveFault_ = WriteFault::None;
    std::string changeBeforeReadName_;
    std::function<void()> changeBeforeRead_;
};

} // namespace host
