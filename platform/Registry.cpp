// Reading a value's text, the same on every system; opening a key is the
// system's part (posix/Registry.cpp, win32/Registry.cpp).
#include "platform/Registry.h"

#include "platform/TextConvert.h"

namespace platform {
namespace {

bool IsTextType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegLink;
}

// Stored UTF-16LE bytes up to the first zero code unit (an odd last byte is dropped).
std::u16string StoredText(const std::vector<uint8_t>& data) {
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

}  // namespace

std::optional<std::string> ReadRegistryText(const std::string& keyPath,
                                            const std::string& valueName) {
    RegistryKey key;
    if (!key.Open(keyPath)) return std::nullopt;
    RegistryValue value;
    if (!key.QueryValue(valueName, &value) || !IsTextType(value.type)) return std::nullopt;
    return Utf16ToUtf8(StoredText(value.data));
}

}  // namespace platform
