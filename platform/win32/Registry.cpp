// The registry itself, read only: RegOpenKeyExW, RegQueryValueExW, RegCloseKey.
#include "platform/Registry.h"

#include <windows.h>

#include <string_view>

#include "platform/AsciiText.h"
#include "platform/TextConvert.h"

namespace platform {

// The open key: values are read from the system.
struct RegistryKey::State {
    HKEY key = nullptr;
};

void RegistryKey::StateDelete::operator()(State* state) const {
    RegCloseKey(state->key);
    delete state;
}

namespace {

struct RootKey {
    const char* name;
    HKEY key;
};

const RootKey kRootKeys[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Root key names match without regard to case, as the registry's own do.
HKEY FindRootKey(std::string_view name) {
    const std::string upper = UpperAscii(name);
    for (const RootKey& root : kRootKeys) {
        if (upper == root.name) return root.key;
    }
    return nullptr;
}

// On Windows wchar_t holds one UTF-16 unit, so the units are copied across one by one and
// surrogate pairs stay intact.
std::wstring Wide(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

}  // namespace

bool RegistryKey::Open(const std::string& path) {
    Close();
    const std::size_t separator = path.find('\\');
    const HKEY root = FindRootKey(std::string_view(path).substr(0, separator));
    if (root == nullptr) return false;
    const std::wstring subkey =
        separator == std::string::npos ? std::wstring() : Wide(path.substr(separator + 1));
    // No particular registry view: a 32-bit process reads the 32-bit one.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    state_.reset(new State{key});
    return true;
}

bool RegistryKey::QueryValue(const std::string& name, RegistryValue* value) const {
    if (!state_) return false;
    const HKEY key = state_->key;
    const std::wstring wideName = Wide(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<uint8_t> data(size);
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The value may have shrunk between the two calls.
    data.resize(size);
    value->type = type;
    value->data = std::move(data);
    return true;
}

}  // namespace platform
