// Code page 936 through glibc's iconv "GBK", one converter per call: no
// process-wide locale is touched.
#include "platform/TextConvert.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

// One iconv conversion descriptor, closed on every path.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (IsOpen()) iconv_close(handle_);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

std::vector<char> LittleEndianBytes(std::u16string_view text) {
    std::vector<char> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes of the character that iconv refused at `unit`: a surrogate pair counts
// as one character.
std::size_t RefusedBytes(std::u16string_view text, std::size_t unit) {
    if (IsHighSurrogate(text[unit]) && unit + 1 < text.size() && IsLowSurrogate(text[unit + 1])) {
        return 4;
    }
    return 2;
}

// Converts `input` until the first byte that does not convert; returns how many did.
size_t ConvertPrefix(const IconvConverter& converter, std::string_view input, std::string* out) {
    std::string bytes(input);  // iconv takes its input as char**
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char chunk[256];
    while (inLeft > 0) {
        char* next = chunk;
        size_t room = sizeof(chunk);
        const size_t result = iconv(converter.get(), &in, &inLeft, &next, &room);
        out->append(chunk, static_cast<size_t>(next - chunk));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    return bytes.size() - inLeft;
}

}  // namespace

std::string Utf16ToGbk(std::u16string_view text) {
    IconvConverter converter("GBK", "UTF-16LE");
    if (!converter.IsOpen()) return {};
    std::vector<char> input = LittleEndianBytes(text);
    // Two bytes per UTF-16 code unit at most, and one for the terminator.
    std::string output(text.size() * 2 + 1, '\0');

    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size() - 1;
    while (inLeft > 0) {
        if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) break;
        if (outLeft == 0) break;
        const std::size_t unit = static_cast<std::size_t>(in - input.data()) / 2;
        const std::size_t skip = std::min(RefusedBytes(text, unit), inLeft);
        *out++ = '?';
        --outLeft;
        in += skip;
        inLeft -= skip;
    }
    output.resize(static_cast<std::size_t>(out - output.data()));
    // The text ends at the first zero byte, as a C string would.
    const std::size_t zero = output.find('\0');
    if (zero != std::string::npos) output.resize(zero);
    return output;
}

std::string GbkToUtf8(std::string_view gbk, size_t* converted) {
    if (converted != nullptr) *converted = 0;
    IconvConverter converter("UTF-8", "GBK");
    if (!converter.IsOpen()) return {};
    std::string utf8;
    const size_t done = ConvertPrefix(converter, gbk, &utf8);
    if (converted != nullptr) *converted = done;
    return utf8;
}

}  // namespace platform
