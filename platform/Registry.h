#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Registry value types, numbered as the registry numbers them.
enum RegistryType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegLink = 6,
    kRegMultiSz = 7,
    kRegQword = 11,
};

struct RegistryValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;  // as stored: texts are UTF-16LE with their terminating zero
};

// A read-only registry key. The hive of a root key is the text file
// SystemPath("etc/qorclient/registry/<ROOT>.reg") in the registry export format.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // `path` names the root key before the first backslash and the subkey after
    // it: "HKEY_LOCAL_MACHINE\SOFTWARE\qorclient\IpcChannelInfo". Key names and
    // value names match without regard to case. False: no hive (a hive file
    // over kHiveFileLimit counts as none), no such key,
    // or a root name not made of A-Z, a-z, 0-9 and '_' only (it becomes part
    // of the hive's file name, which is the root name in upper case).
    bool Open(const std::string& path);
    bool IsOpen() const { return state_ != nullptr; }
    // False when the value does not exist.
    bool QueryValue(const std::string& name, RegistryValue* value) const;
    void Close() { state_.reset(); }

private:
    // What the backend holds of an open key (the hive's values, or the
    // system's key), released by the backend's own deleter.
    struct State;
    struct StateDelete {
        void operator()(State* state) const;
    };
    std::unique_ptr<State, StateDelete> state_;
};

// Opens `keyPath`, reads `valueName` and returns its text as UTF-8, cut at the
// first zero code unit. Only the text types (REG_SZ, REG_EXPAND_SZ, REG_LINK)
// give a text; a missing key, a missing value or any other type gives nullopt.
std::optional<std::string> ReadRegistryText(const std::string& keyPath,
                                            const std::string& valueName);

}  // namespace platform
