/*
 * Converts text both ways through Poco's converter, copying UTF-16 unit by unit into or out of
 * Poco's own string type.
 */
#include "platform/TextConvert.h"

#include <Poco/UnicodeConverter.h>

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text) {
    Poco::UTF16String wide(text.begin(), text.end());
    std::string narrow;
    Poco::UnicodeConverter::convert(wide, narrow);
    return narrow;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    Poco::UTF16String wide;
    Poco::UnicodeConverter::convert(std::string(text), wide);
    return std::u16string(wide.begin(), wide.end());
}

}  // namespace platform
