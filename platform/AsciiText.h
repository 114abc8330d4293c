#pragma once
#include <string>
#include <string_view>

namespace platform {

// The small text rules the settings parsers share. ASCII only, whatever the
// process's locale: the names they compare are ASCII.

// Without the spaces, tabs and carriage returns at either end.
inline std::string_view Trim(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\r";
    const size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string LowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = LowerAscii(c);
    return result;
}
inline std::string UpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = UpperAscii(c);
    return result;
}

}  // namespace platform
