#pragma once
#include <string>
#include <string_view>

namespace platform {

// UTF-16 text as code page 936 (GBK) bytes, through a converter of its own (no
// process-wide locale is touched). A character that GBK cannot represent, and
// an unpaired surrogate, each become one '?', as the Windows converter's
// default character does.
std::string Utf16ToGbk(std::u16string_view text);

}  // namespace platform
