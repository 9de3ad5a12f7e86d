/*
 * Implements the simulated registry hive as a tree of reference-counted nodes, one tree per root,
 * plus a handle table that maps each handle value to its node and the access it was opened with.
 * Each port call takes the mutex and resolves its handle through Resolve, or through the variants
 * that also check rights or walk a sub-key path, before it reads or changes the tree. Changes go
 * through CreateChild, DetachTree and SetValueLocked, which append to the change log through
 * Record when asked to. Loads and imports parse the whole text before taking the lock. Saving
 * collects the keys under the lock and formats and writes them outside it.
 */
#include "platform/host/host_registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace host {

using ports::RegKey;
using ports::RegSam;
using ports::RegStatus;

namespace {

// Longest single key name SplitSubKey accepts; a longer one is kErrorInvalidParameter, not a path
// error.
constexpr std::size_t kMaxKeyNameLength = 255;
// Longest value name RegSetValueExA accepts; a longer one is refused before the lock is taken.
constexpr std::size_t kMaxValueNameLength = 16383;

// Rights that change something; refused below the machine roots when the user is not an
// administrator.
constexpr RegSam kWriteRights =
    ports::kKeySetValue | ports::kKeyCreateSubKey | ports::kKeyDelete | 0x0020 | 0x00040000 | 0x00080000;

// Entry i resolves to roots_[i], and roots_[i] is built from RegRoot value i, so this order must
// match the RegRoot order.
const RegKey kRootHandles[kRegRootCount] = {ports::kHkeyClassesRoot, ports::kHkeyCurrentUser,
                                            ports::kHkeyLocalMachine};

// Splits a sub-key argument into key names. Null or empty names the key itself; one trailing
// backslash is allowed, a leading one or an empty name inside is not.
RegStatus SplitSubKey(const char* subKey, std::vector<std::string>* names) {
    names->clear();
    // Both null and "" yield no names, so callers resolve to the handle's own key.
    if (subKey == nullptr || subKey[0] == '\0') {
        return ports::kErrorSuccess;
    }
    std::string path = subKey;
    if (path[0] == '\\') {
        return ports::kErrorBadPathname;
    }
    // Only one trailing backslash is dropped: "A\\" gives "A" followed by an empty name, which the
    // loop rejects with kErrorBadPathname.
    if (path.back() == '\\') {
        path.pop_back();
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find('\\', start);
        // For "Software\Run" the first pass takes [0, 8) = "Software" and the next pass, with no
        // further backslash, takes the rest, "Run".
        std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty()) {
            return ports::kErrorBadPathname;
        }
        if (name.size() > kMaxKeyNameLength) {
            return ports::kErrorInvalidParameter;
        }
        names->push_back(std::move(name));
        if (end == std::string::npos) {
            return ports::kErrorSuccess;
        }
        start = end + 1;
    }
}

// A null value name and "" are the same name here, the key's default value.
std::string ValueNameOf(const char* valueName) {
    return valueName == nullptr ? std::string() : std::string(valueName);
}

} // namespace

// One key in the tree. `name` keeps the case the key was created with, while `children` is keyed
// by the folded name, so lookups ignore case.
struct HostRegistry::Node {
    std::string name;
    // Non-owning: the parent's `children` map holds the owning pointer. DetachTree clears it, so
    // PathOf on a detached node gives only its own name.
    Node* parent = nullptr; // null for a root and for a detached key
    // Index into roots_, copied from the parent in CreateChild. IsMachine reads it.
    int root = 0;
    // Set by DetachTree. An open handle still holds the node alive, and Resolve turns this flag
    // into kErrorKeyDeleted.
    bool deleted = false;
    std::map<std::string, std::shared_ptr<Node>> children; // by folded name
    std::vector<RegValue> values;                          // in the order first written

    std::shared_ptr<Node> Child(const std::string& childName) const {
        auto it = children.find(FoldRegName(childName));
        return it == children.end() ? nullptr : it->second;
    }

    // Linear scan with case-insensitive comparison. The pointer is into `values` and is only good
    // until that vector next grows or shrinks.
    RegValue* FindValue(const std::string& valueName) {
        for (RegValue& value : values) {
            if (SameRegName(value.name, valueName)) {
                return &value;
            }
        }
        return nullptr;
    }
};

std::string RegChange::Describe() const {
    switch (kind) {
    case Kind::CreateKey:
        return "create [" + key + "]";
    case Kind::DeleteKey:
        return "delete [" + key + "]";
    case Kind::SetValue:
        return "set [" + key + "] " + FormatRegValue(value, false);
    // A value with no data formats as `"name"=hex:`; cutting at the last '=' leaves just the
    // quoted name. Rfind is used so that an '=' inside the name itself is kept.
    case Kind::DeleteValue: {
        RegValue named;
        named.name = value.name;
        named.type = ports::kRegBinary;
        std::string line = FormatRegValue(named, false); // "name"=hex:
        return "delete [" + key + "] " + line.substr(0, line.rfind('='));
    }
    case Kind::Load:
        return "load " + key;
    }
    // Reached only for a kind outside the enumerators above.
    return std::string();
}

HostRegistry::HostRegistry() {
    // One fresh node per root, with `root` set to its own index so that children inherit it.
    for (int i = 0; i < kRegRootCount; ++i) {
        roots_[i] = std::make_shared<Node>();
        roots_[i]->name = RegRootName(static_cast<RegRoot>(i));
        roots_[i]->root = i;
    }
}

HostRegistry::~HostRegistry() = default;

// ---- Internals (mutex held) ---------------------------------------------------------------------

RegStatus HostRegistry::Resolve(RegKey key, std::shared_ptr<Node>* node, RegSam* access) const {
    // Predefined root handles need no entry in handles_ and always carry full access.
    for (int i = 0; i < kRegRootCount; ++i) {
        if (key == kRootHandles[i]) {
            *node = roots_[i];
            *access = ports::kKeyAllAccess;
            return ports::kErrorSuccess;
        }
    }
    auto it = handles_.find(static_cast<std::uintptr_t>(key));
    if (it == handles_.end()) {
        return ports::kErrorInvalidHandle;
    }
    // A handle's shared pointer keeps a detached node alive, so this flag is the only sign that
    // its key is gone.
    if (it->second.node->deleted) {
        return ports::kErrorKeyDeleted;
    }
    *node = it->second.node;
    *access = it->second.access;
    return ports::kErrorSuccess;
}

bool HostRegistry::IsMachine(const Node& node) const {
    return node.root == static_cast<int>(RegRoot::LocalMachine) ||
           node.root == static_cast<int>(RegRoot::ClassesRoot);
}

// Values start at 0x1000 and step by 4, and the counter only grows, so a closed handle's value is
// never handed out again.
RegKey HostRegistry::AddHandle(std::shared_ptr<Node> node, RegSam access) {
    std::uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_[value] = OpenKey{std::move(node), access};
    return RegKey{value};
}

std::string HostRegistry::PathOf(const Node& node) const {
    std::string path = node.name;
    // Prepends each ancestor's name, e.g. Run under Software under a root gives "<root
    // name>\Software\Run".
    for (const Node* p = node.parent; p != nullptr; p = p->parent) {
        path = p->name + "\\" + path;
    }
    return path;
}

// Callers hold the mutex, so the observer runs under it. The sequence counter keeps rising even
// across ClearChanges.
void HostRegistry::Record(RegChange::Kind kind, const Node& node, RegValue value) {
    RegChange change;
    change.sequence = nextSequence_++;
    change.kind = kind;
    change.key = PathOf(node);
    change.value = std::move(value);
    changes_.push_back(std::move(change));
    if (observer_) {
        observer_(changes_.back());
    }
}

std::shared_ptr<HostRegistry::Node> HostRegistry::FindPath(const std::string& fullPath) const {
    // The text before the first backslash must be a root name; with no backslash the root itself
    // is the answer.
    std::size_t slash = fullPath.find('\\');
    RegRoot root;
    if (!RegRootFromName(fullPath.substr(0, slash), &root)) {
        return nullptr;
    }
    std::shared_ptr<Node> node = roots_[static_cast<int>(root)];
    if (slash == std::string::npos) {
        return node;
    }
    std::vector<std::string> names;
    // Reuses the sub-key rules, so a trailing backslash is accepted and an empty inner name makes
    // the path unknown.
    if (SplitSubKey(fullPath.c_str() + slash + 1, &names) != ports::kErrorSuccess) {
        return nullptr;
    }
    for (const std::string& name : names) {
        node = node->Child(name);
        if (!node) {
            return nullptr;
        }
    }
    return node;
}

std::shared_ptr<HostRegistry::Node> HostRegistry::CreateChild(const std::shared_ptr<Node>& parent,
                                                              const std::string& name, bool log) {
    // Callers only reach this after Child found no key of that name; an existing entry under the
    // same folded name would be replaced.
    auto child = std::make_shared<Node>();
    child->name = name;
    child->parent = parent.get();
    child->root = parent->root;
    parent->children[FoldRegName(name)] = child;
    if (log) {
        Record(RegChange::Kind::CreateKey, *child);
    }
    return child;
}

// Removes a key and everything below it, deepest first; open handles on them go stale.
void HostRegistry::DetachTree(const std::shared_ptr<Node>& node, bool log) {
    // Takes begin() afresh on each pass because the recursive call erases that child from this
    // map, which would invalidate an iterator.
    while (!node->children.empty()) {
        std::shared_ptr<Node> child = node->children.begin()->second;
        DetachTree(child, log);
    }
    // Recorded before the parent link is cleared, so PathOf still yields the full path. The log
    // therefore lists the deepest keys first.
    if (log) {
        Record(RegChange::Kind::DeleteKey, *node);
    }
    // A root has no parent map to leave; only Replace detaches roots.
    if (node->parent != nullptr) {
        node->parent->children.erase(FoldRegName(node->name));
    }
    node->parent = nullptr;
    node->deleted = true;
}

void HostRegistry::SetValueLocked(Node& node, RegValue value, bool log) {
    // The record takes a copy of the value before the value is moved into the key.
    if (log) {
        Record(RegChange::Kind::SetValue, node, value);
    }
    if (RegValue* existing = node.FindValue(value.name)) {
        // The stored name keeps the case it was first written with.
        existing->type = value.type;
        existing->data = std::move(value.data);
        return;
    }
    node.values.push_back(std::move(value));
}

// Applies parsed operations directly, with no handle, access or machine-writable checks. Only
// CreateKey and SetValue create missing keys along the path, and each such key is logged when
// `log` is set.
void HostRegistry::ApplyOps(const std::vector<RegTextOp>& ops, bool log) {
    for (const RegTextOp& op : ops) {
        std::shared_ptr<Node> node = roots_[static_cast<int>(op.root)];
        bool create = op.kind == RegTextOp::Kind::CreateKey || op.kind == RegTextOp::Kind::SetValue;
        for (const std::string& name : op.path) {
            std::shared_ptr<Node> child = node->Child(name);
            if (!child) {
                if (!create) {
                    node = nullptr;
                    break;
                }
                child = CreateChild(node, name, log);
            }
            node = child;
        }
        if (!node) {
            continue; // deleting something that is not there
        }
        switch (op.kind) {
        case RegTextOp::Kind::CreateKey:
            break;
        case RegTextOp::Kind::DeleteKeyTree:
            DetachTree(node, log);
            break;
        case RegTextOp::Kind::SetValue:
            SetValueLocked(*node, op.value, log);
            break;
        case RegTextOp::Kind::DeleteValue:
            // Stops at the first match; SetValueLocked keeps value names unique, so there is no
            // second one.
            for (auto it = node->values.begin(); it != node->values.end(); ++it) {
                if (SameRegName(it->name, op.value.name)) {
                    if (log) {
                        Record(RegChange::Kind::DeleteValue, *node, RegValue{it->name, 0, {}});
                    }
                    node->values.erase(it);
                    break;
                }
            }
            break;
        }
    }
}

// Depth first, each key before its children, with children in folded-name order.
void HostRegistry::CollectKeys(const Node& node, bool includeSelf, std::vector<RegTextKey>* keys) const {
    if (includeSelf) {
        keys->push_back(RegTextKey{PathOf(node), node.values});
    }
    for (const auto& entry : node.children) {
        CollectKeys(*entry.second, true, keys);
    }
}

// The open key `key`, provided its handle was opened with `needed`.
RegStatus HostRegistry::ResolveWithAccess(RegKey key, RegSam needed, std::shared_ptr<Node>* node) const {
    RegSam access = 0;
    RegStatus status = Resolve(key, node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // Any overlap with `needed` passes; callers here ask for a single right.
    return (access & needed) == 0 ? ports::kErrorAccessDenied : ports::kErrorSuccess;
}

// The existing key `subKey` below the open key `key` (an empty or null subKey is `key` itself).
RegStatus HostRegistry::ResolveSubKey(RegKey key, const char* subKey, std::shared_ptr<Node>* node,
                                      RegSam* access) const {
    // The access returned is that of the base handle; nothing is re-checked for the sub-key that
    // is reached.
    RegStatus status = Resolve(key, node, access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    std::vector<std::string> names;
    status = SplitSubKey(subKey, &names);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    for (const std::string& name : names) {
        *node = (*node)->Child(name);
        if (!*node) {
            return ports::kErrorFileNotFound;
        }
    }
    return ports::kErrorSuccess;
}

// ---- The port -----------------------------------------------------------------------------------

RegStatus HostRegistry::RegOpenKeyExA(RegKey key, const char* subKey, RegSam desired, RegKey* result) {
    // Checked before the lock. On every later failure *result stays kNoKey.
    if (result == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    *result = ports::kNoKey;
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegSam access = 0;
    RegStatus status = ResolveSubKey(key, subKey, &node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // The new handle gets exactly `desired`, not limited by the base handle's rights. Under a
    // machine root with writes off, any write right in `desired` is refused even though the key
    // exists.
    if (IsMachine(*node) && !machineWritable_ && (desired & kWriteRights) != 0) {
        return ports::kErrorAccessDenied;
    }
    *result = AddHandle(node, desired);
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegCreateKeyExA(RegKey key, const char* subKey, RegSam desired, RegKey* result,
                                        std::uint32_t* disposition) {
    if (result == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    *result = ports::kNoKey;
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegSam access = 0;
    RegStatus status = Resolve(key, &node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    std::vector<std::string> names;
    status = SplitSubKey(subKey, &names);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // Walk what exists; the rest is created, which needs the right on the parent handle and, below
    // the machine roots, administrator rights.
    std::size_t existing = 0;
    // `existing` counts the names already present. For "A\B\C" with only A present it ends at 1,
    // and B and C are created.
    while (existing < names.size()) {
        std::shared_ptr<Node> child = node->Child(names[existing]);
        if (!child) {
            break;
        }
        node = child;
        ++existing;
    }
    const bool creates = existing < names.size();
    // The create right is checked on the handle passed in, not on the deepest existing key.
    if (creates && (access & ports::kKeyCreateSubKey) == 0) {
        return ports::kErrorAccessDenied;
    }
    // `node` is the deepest existing key; it shares its root with the target, so this is the root
    // check for the whole path.
    if (IsMachine(*node) && !machineWritable_ && (creates || (desired & kWriteRights) != 0)) {
        return ports::kErrorAccessDenied;
    }
    for (std::size_t i = existing; i < names.size(); ++i) {
        // Each new intermediate key is logged in turn, from the top down.
        node = CreateChild(node, names[i], true);
    }
    if (disposition != nullptr) {
        *disposition = creates ? ports::kRegCreatedNewKey : ports::kRegOpenedExistingKey;
    }
    *result = AddHandle(node, desired);
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegCloseKey(RegKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Predefined roots are never in handles_, so closing them succeeds without effect.
    for (RegKey root : kRootHandles) {
        if (key == root) {
            return ports::kErrorSuccess; // closing a predefined key does nothing
        }
    }
    if (handles_.erase(static_cast<std::uintptr_t>(key)) == 0) {
        return ports::kErrorInvalidHandle;
    }
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* type,
                                         std::uint8_t* data, std::uint32_t* dataSize) {
    if (data != nullptr && dataSize == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    if (data != nullptr) {
        // The hook fires only on a call that reads data, not on a sizing call with null data. The
        // name is matched exactly, with case counted.
        std::function<void()> change;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (changeBeforeRead_ && changeBeforeReadName_ == ValueNameOf(valueName)) {
                // Swapping empties the stored hook under the lock, so it runs once; it then runs
                // unlocked so that it may write through the port.
                change.swap(changeBeforeRead_);
            }
        }
        if (change) {
            change();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegStatus status = ResolveWithAccess(key, ports::kKeyQueryValue, &node);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    const RegValue* value = node->FindValue(ValueNameOf(valueName));
    if (value == nullptr) {
        return ports::kErrorFileNotFound;
    }
    if (type != nullptr) {
        *type = value->type;
    }
    // With no size pointer only the type is reported.
    if (dataSize == nullptr) {
        return ports::kErrorSuccess;
    }
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    if (data == nullptr) {
        *dataSize = needed;
        return ports::kErrorSuccess;
    }
    // E.g. a 6-byte value and *dataSize 4 give kErrorMoreData with *dataSize set to 6, and nothing
    // is copied.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ports::kErrorMoreData;
    }
    if (needed > 0) {
        std::memcpy(data, value->data.data(), needed);
    }
    *dataSize = needed;
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegSetValueExA(RegKey key, const char* valueName, std::uint32_t type,
                                       const std::uint8_t* data, std::uint32_t dataSize) {
    // Null data with size 0 is allowed and stores a value with no bytes.
    if (data == nullptr && dataSize != 0) {
        return ports::kErrorInvalidParameter;
    }
    std::string name = ValueNameOf(valueName);
    if (name.size() > kMaxValueNameLength) {
        return ports::kErrorInvalidParameter;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegSam access = 0;
    RegStatus status = Resolve(key, &node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // Writing needs both the set-value right on this handle and, under a machine root, writes
    // being allowed.
    if ((access & ports::kKeySetValue) == 0 || (IsMachine(*node) && !machineWritable_)) {
        return ports::kErrorAccessDenied;
    }
    RegValue value;
    value.name = std::move(name);
    value.type = type;
    if (dataSize > 0) {
        value.data.assign(data, data + dataSize);
    }
    SetValueLocked(*node, std::move(value), true);
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegDeleteValueA(RegKey key, const char* valueName) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegSam access = 0;
    RegStatus status = Resolve(key, &node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    if ((access & ports::kKeySetValue) == 0 || (IsMachine(*node) && !machineWritable_)) {
        return ports::kErrorAccessDenied;
    }
    const std::string name = ValueNameOf(valueName);
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
        if (SameRegName(it->name, name)) {
            // Logged with the stored name, so the log keeps the case the value was written with.
            Record(RegChange::Kind::DeleteValue, *node, RegValue{it->name, 0, {}});
            node->values.erase(it);
            return ports::kErrorSuccess;
        }
    }
    return ports::kErrorFileNotFound;
}

RegStatus HostRegistry::RegDeleteKeyA(RegKey key, const char* subKey) {
    // Null is refused, but "" is accepted and names the handle's own key, which is then deleted if
    // it is not a root and has no subkeys.
    if (subKey == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegSam access = 0;
    RegStatus status = ResolveSubKey(key, subKey, &node, &access);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    if (node->parent == nullptr) {
        return ports::kErrorAccessDenied; // a root
    }
    if (!node->children.empty() || (IsMachine(*node) && !machineWritable_)) {
        return ports::kErrorAccessDenied;
    }
    // The key has no children here, so this logs a single DeleteKey.
    DetachTree(node, true);
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegEnumValueA(RegKey key, std::uint32_t index, char* valueName,
                                      std::uint32_t* valueNameSize, std::uint32_t* type, std::uint8_t* data,
                                      std::uint32_t* dataSize) {
    if (valueName == nullptr || valueNameSize == nullptr || (data != nullptr && dataSize == nullptr)) {
        return ports::kErrorInvalidParameter;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegStatus status = ResolveWithAccess(key, ports::kKeyQueryValue, &node);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // Indexes run in first-write order; deleting a value shifts every later index down by one.
    if (index >= node->values.size()) {
        return ports::kErrorNoMoreItems;
    }
    const RegValue& value = node->values[index];
    // The buffer must hold the name and its terminating zero; on success the size written back
    // excludes the zero. E.g. "Icon" needs at least 5 and returns 4.
    if (value.name.size() + 1 > *valueNameSize) {
        return ports::kErrorMoreData;
    }
    std::memcpy(valueName, value.name.c_str(), value.name.size() + 1);
    *valueNameSize = static_cast<std::uint32_t>(value.name.size());
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return ports::kErrorSuccess;
    }
    const auto needed = static_cast<std::uint32_t>(value.data.size());
    if (data == nullptr) {
        *dataSize = needed;
        return ports::kErrorSuccess;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ports::kErrorMoreData;
    }
    if (needed > 0) {
        std::memcpy(data, value.data.data(), needed);
    }
    *dataSize = needed;
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegQueryInfoKeyA(RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                         std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                         std::uint32_t* maxValueLen) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node;
    RegStatus status = ResolveWithAccess(key, ports::kKeyQueryValue, &node);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    // Lengths are in characters and bytes, without terminators; `children` holds only live keys
    // because DetachTree unlinks them.
    std::size_t longestKey = 0;
    for (const auto& entry : node->children) {
        longestKey = std::max(longestKey, entry.second->name.size());
    }
    std::size_t longestName = 0;
    std::size_t longestData = 0;
    for (const RegValue& value : node->values) {
        longestName = std::max(longestName, value.name.size());
        longestData = std::max(longestData, value.data.size());
    }
    if (subKeys != nullptr) {
        *subKeys = static_cast<std::uint32_t>(node->children.size());
    }
    if (maxSubKeyLen != nullptr) {
        *maxSubKeyLen = static_cast<std::uint32_t>(longestKey);
    }
    if (values != nullptr) {
        *values = static_cast<std::uint32_t>(node->values.size());
    }
    if (maxValueNameLen != nullptr) {
        *maxValueNameLen = static_cast<std::uint32_t>(longestName);
    }
    if (maxValueLen != nullptr) {
        *maxValueLen = static_cast<std::uint32_t>(longestData);
    }
    return ports::kErrorSuccess;
}

// ---- The hive as a whole ------------------------------------------------------------------------

bool HostRegistry::LoadText(const std::string& text, RegTextError* error) {
    // The label ends up as the key of the single Load entry in the change log.
    return Replace(text, "registry text", error);
}

bool HostRegistry::Replace(const std::string& text, const std::string& source, RegTextError* error) {
    std::vector<RegTextOp> ops;
    RegTextError local;
    // Parsing happens before the lock and before any change, so malformed text leaves the hive as
    // it was.
    if (!ParseRegText(text, &ops, error != nullptr ? error : &local)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < kRegRootCount; ++i) {
        // Detaching without logging marks every old node deleted, so any open handle answers
        // kErrorKeyDeleted. The handles themselves stay in handles_ until closed.
        DetachTree(roots_[i], false);
        roots_[i] = std::make_shared<Node>();
        roots_[i]->name = RegRootName(static_cast<RegRoot>(i));
        roots_[i]->root = i;
    }
    ApplyOps(ops, false);
    // Pushed directly rather than through Record, so the change observer is not called for a load.
    RegChange change;
    change.sequence = nextSequence_++;
    change.kind = RegChange::Kind::Load;
    change.key = source;
    changes_.push_back(std::move(change));
    return true;
}

bool HostRegistry::LoadFile(const std::string& path, RegTextError* error) {
    std::string text;
    RegTextError local;
    RegTextError* err = error != nullptr ? error : &local;
    if (!ReadWholeFile(path, &text, &err->what)) {
        err->line = 0;
        return false;
    }
    return Replace(text, path, err);
}

bool HostRegistry::ImportText(const std::string& text, RegTextError* error) {
    std::vector<RegTextOp> ops;
    RegTextError local;
    if (!ParseRegText(text, &ops, error != nullptr ? error : &local)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike Replace, this logs every key created, value set and key or value deleted, and the
    // observer sees each one.
    ApplyOps(ops, true);
    return true;
}

bool HostRegistry::ImportFile(const std::string& path, RegTextError* error) {
    std::string text;
    RegTextError local;
    RegTextError* err = error != nullptr ? error : &local;
    if (!ReadWholeFile(path, &text, &err->what)) {
        err->line = 0;
        return false;
    }
    return ImportText(text, err);
}

std::string HostRegistry::SaveText() const {
    std::vector<RegTextKey> keys;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < kRegRootCount; ++i) {
            // A root goes in only when it holds values, but its subkeys are always collected.
            CollectKeys(*roots_[i], !roots_[i]->values.empty(), &keys);
        }
    }
    std::string text;
    std::string error;
    // Formatting happens outside the lock, on the collected copy.
    if (!WriteRegText(keys, &text, &error)) {
        return std::string();
    }
    return text;
}

bool HostRegistry::SaveFile(const std::string& path, std::string* error) {
    std::vector<RegTextKey> keys;
    WriteFault fault = WriteFault::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < kRegRootCount; ++i) {
            CollectKeys(*roots_[i], !roots_[i]->values.empty(), &keys);
        }
        // Taken and cleared under the lock, so only this save sees the fault, and it is used up
        // even if formatting below fails.
        fault = std::exchange(saveFault_, WriteFault::None);
    }
    std::string local;
    std::string* err = error != nullptr ? error : &local;
    std::string text;
    if (!WriteRegText(keys, &text, err)) {
        return false;
    }
    return WriteFileAtomically(path, EncodeRegFile(text), fault, err);
}

void HostRegistry::InjectSaveFault(WriteFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    saveFault_ = fault;
}

// ---- Looking inside -----------------------------------------------------------------------------

bool HostRegistry::KeyExists(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Case-insensitive at every level; the root name must match what RegRootFromName accepts.
    return FindPath(path) != nullptr;
}

std::optional<RegValue> HostRegistry::ReadValue(const std::string& keyPath,
                                                const std::string& valueName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node = FindPath(keyPath);
    if (!node) {
        return std::nullopt;
    }
    const RegValue* value = node->FindValue(valueName);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Returns a copy, so later writes do not affect it.
    return *value;
}

std::vector<RegValue> HostRegistry::Values(const std::string& keyPath) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Node> node = FindPath(keyPath);
    return node ? node->values : std::vector<RegValue>();
}

std::vector<std::string> HostRegistry::SubKeyNames(const std::string& keyPath) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    if (std::shared_ptr<Node> node = FindPath(keyPath)) {
        // Map order is by folded name, while the names pushed keep their stored case.
        for (const auto& entry : node->children) {
            names.push_back(entry.second->name);
        }
    }
    return names;
}

std::vector<RegChange> HostRegistry::Changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void HostRegistry::ClearChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sequence counter is left alone, so later entries continue the numbering.
    changes_.clear();
}

void HostRegistry::SetChangeObserver(std::function<void(const RegChange&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::size_t HostRegistry::OpenKeyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts only handles made by AddHandle; predefined roots are not included.
    return handles_.size();
}

void HostRegistry::SetMachineWritable(bool writable) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read by open, create, set, delete value and delete key below the machine roots; ApplyOps
    // ignores it.
    machineWritable_ = writable;
}

void HostRegistry::ChangeBeforeNextValueRead(const std::string& valueName, std::function<void()> change) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any hook still pending; only one can wait at a time.
    changeBeforeReadName_ = valueName;
    changeBeforeRead_ = std::move(change);
}

} // namespace host
