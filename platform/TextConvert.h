#pragma once
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 at the boundary (POCO's UTF16String is not std::u16string here).
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace platform
