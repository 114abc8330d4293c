// MultiByteToWideChar and WideCharToMultiByte: UTF-8 (CP_UTF8) and code
// page 936. The converters take the code page per call; no locale is touched.
#include "platform/TextConvert.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

constexpr UINT kGbkCodePage = 936;

const wchar_t* WideData(std::u16string_view text) {
    return reinterpret_cast<const wchar_t*>(text.data());
}

std::string FromWide(UINT codePage, std::u16string_view text, std::size_t room) {
    if (text.empty()) return {};
    std::string out(room, '\0');
    const int written =
        WideCharToMultiByte(codePage, 0, WideData(text), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

// The wide form of `bytes`; false when a byte does not convert.
bool ToWide(UINT codePage, std::string_view bytes, std::u16string* out) {
    out->clear();
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int units =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (units <= 0) return false;
    out->resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                        reinterpret_cast<wchar_t*>(out->data()), units);
    return true;
}

// How long the GBK character at the start of `bytes` claims to be.
std::size_t GbkCharacterSize(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    return (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    // At most three bytes per UTF-16 code unit.
    return FromWide(CP_UTF8, text, text.size() * 3);
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    if (text.empty()) return out;
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return out;
    out.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                        units);
    return out;
}

std::string Utf16ToGbk(std::u16string_view text) {
    // Room for two bytes per code unit and a terminator; the text ends at the
    // first zero byte, as a C string would.
    std::string gbk = FromWide(kGbkCodePage, text, text.size() * 2 + 1);
    const std::size_t zero = gbk.find('\0');
    if (zero != std::string::npos) gbk.resize(zero);
    return gbk;
}

std::string GbkToUtf8(std::string_view gbk, size_t* converted) {
    // Character by character: the converter refuses a whole text for one bad byte.
    std::size_t done = 0;
    std::u16string wide;
    std::u16string character;
    while (done < gbk.size()) {
        const std::size_t size = GbkCharacterSize(gbk.substr(done));
        if (done + size > gbk.size()) break;
        if (!ToWide(kGbkCodePage, gbk.substr(done, size), &character)) break;
        wide += character;
        done += size;
    }
    if (converted != nullptr) *converted = done;
    return Utf16ToUtf8(wide);
}

}  // namespace platform
