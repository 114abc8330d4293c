#pragma once
#include <string>
#include <string_view>

// UTF-16 text as code page 936 (GBK) bytes, up to the first zero byte. Uses a
// converter of its own, so no process-wide state changes. A character that GBK
// cannot represent (and an unpaired surrogate) becomes '?'.
std::string WideToGbk(std::u16string_view text);
