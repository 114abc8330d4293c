#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 at the boundary. What cannot be converted becomes U+FFFD
// and the rest goes on: an unpaired surrogate, and each maximal subpart of
// ill-formed UTF-8 (the Unicode Standard's recommended practice).
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 text as code page 936 (GBK) bytes, through a converter of its own (no
// process-wide locale is touched). A character that GBK cannot represent, and
// an unpaired surrogate, each become one '?', as the Windows converter's
// default character does.
std::string Utf16ToGbk(std::u16string_view text);
// GBK bytes as UTF-8, up to the first byte that does not convert (not GBK, or
// a character cut short at the end); *converted, when given, is how many of
// the bytes did.
std::string GbkToUtf8(std::string_view gbk, size_t* converted = nullptr);

}  // namespace platform
