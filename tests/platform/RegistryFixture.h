#pragma once
#if defined(_WIN32)
#include <windows.h>
#else
#include "tests/platform/TemporaryFolder.h"
#endif

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A registry key holding the values a test gives it, stored as the system
// stores them: on Windows in the registry itself, elsewhere in the hive file
// of a temporary system root. The key is removed when the object goes.
// `keyPath` starts with "HKEY_LOCAL_MACHINE\" and names a key of the tests'
// own, never one the system or another program uses.
class RegistryFixture {
public:
    explicit RegistryFixture(std::string keyPath) : path_(std::move(keyPath)) { Create(); }
    ~RegistryFixture() { RemoveKey(); }
    RegistryFixture(const RegistryFixture&) = delete;
    RegistryFixture& operator=(const RegistryFixture&) = delete;

    bool valid() const { return present_; }

    // Stores `bytes` as the value `name` of type `type` ("" is the key's
    // default value), creating the key again if it was removed.
    bool Set(const std::string& name, uint32_t type, const std::vector<uint8_t>& bytes) {
        if (!present_ && !Create()) return false;
        return Store(name, type, bytes);
    }

    // The key goes with its values.
    bool RemoveKey() {
        if (!present_) return true;
        present_ = false;
        return Remove();
    }

private:
    static constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";
    std::string Subkey() const { return path_.substr(std::string(kRoot).size()); }

#if defined(_WIN32)
    static std::wstring Wide(const std::string& utf8) {
        const int units =
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            units);
        return wide;
    }

    // No particular registry view, as the platform reads: a 32-bit program
    // writes the 32-bit view that it will read.
    bool Create() {
        if (path_.compare(0, std::string(kRoot).size(), kRoot) != 0) return false;
        present_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(Subkey()).c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
        return present_;
    }

    bool Store(const std::string& name, uint32_t type, const std::vector<uint8_t>& bytes) {
        // The registry adds a terminating zero to a text whose buffer is
        // followed by one: a non-zero unit after the bytes keeps them as given.
        std::vector<uint8_t> buffer(bytes);
        buffer.push_back(0xFF);
        buffer.push_back(0xFF);
        return RegSetValueExW(key_, Wide(name).c_str(), 0, type, buffer.data(),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

    bool Remove() {
        RegCloseKey(key_);
        key_ = nullptr;
        return RegDeleteKeyW(HKEY_LOCAL_MACHINE, Wide(Subkey()).c_str()) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
#else
    struct Value {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> bytes;
    };

    bool Create() {
        present_ = root_.valid() && path_.compare(0, std::string(kRoot).size(), kRoot) == 0;
        return present_ && WriteHive();
    }

    bool Store(const std::string& name, uint32_t type, const std::vector<uint8_t>& bytes) {
        for (Value& value : values_) {
            if (value.name != name) continue;
            value.type = type;
            value.bytes = bytes;
            return WriteHive();
        }
        values_.push_back(Value{name, type, bytes});
        return WriteHive();
    }

    bool Remove() {
        values_.clear();
        return WriteHive();
    }

    // "name" with the export format's two escapes, or @ for the default value.
    static std::string ValueName(const std::string& name) {
        if (name.empty()) return "@";
        std::string quoted = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"') quoted.push_back('\\');
            quoted.push_back(c);
        }
        return quoted + "\"";
    }

    // hex(type):bytes holds any type and any bytes.
    static std::string ValueLine(const Value& value) {
        static const char kDigits[] = "0123456789abcdef";
        std::string type;  // as an export writes it: hex(2), hex(b), hex(0)
        for (uint32_t rest = value.type; rest != 0 || type.empty(); rest >>= 4) {
            type.insert(type.begin(), kDigits[rest & 15]);
        }
        std::string line = ValueName(value.name) + "=hex(" + type + "):";
        for (size_t i = 0; i < value.bytes.size(); ++i) {
            if (i > 0) line.push_back(',');
            line.push_back(kDigits[value.bytes[i] >> 4]);
            line.push_back(kDigits[value.bytes[i] & 15]);
        }
        return line + "\r\n";
    }

    // The whole hive anew: the key (while it exists) and its values.
    bool WriteHive() const {
        std::string hive = "Windows Registry Editor Version 5.00\r\n\r\n";
        if (present_) {
            hive += "[" + path_ + "]\r\n";
            for (const Value& value : values_) hive += ValueLine(value);
        }
        return root_.WriteFile("etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg", hive);
    }

    TemporaryFolder root_{true};
    std::vector<Value> values_;
#endif

    std::string path_;
    bool present_ = false;
};
