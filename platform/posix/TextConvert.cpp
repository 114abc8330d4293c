// UTF-8 and UTF-16 by hand (the Windows backend has the system's calls for
// it); code page 936 through glibc's iconv "GBK", one converter per call: no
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

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(char32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void AppendUtf16(char32_t code, std::u16string* out) {
    if (code < 0x10000) {
        out->push_back(static_cast<char16_t>(code));
        return;
    }
    out->push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
}

// A well-formed UTF-8 sequence: how many bytes its lead byte announces, and
// the range its second byte must fall in (the others are 80 to BF). The
// narrower second ranges exclude overlong forms, surrogates and code points
// past U+10FFFF. Zero length: the byte starts nothing.
struct Utf8Lead {
    std::size_t length;
    uint8_t secondLow;
    uint8_t secondHigh;
};

Utf8Lead LeadOf(uint8_t byte) {
    if (byte < 0x80) return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes at `at` form the longest start of a well-formed sequence
// (all of it when the sequence is complete); at least one.
std::size_t WellFormedPrefix(std::string_view text, std::size_t at, const Utf8Lead& lead) {
    std::size_t taken = 1;
    while (taken < lead.length && at + taken < text.size()) {
        const auto byte = static_cast<uint8_t>(text[at + taken]);
        const uint8_t low = taken == 1 ? lead.secondLow : 0x80;
        const uint8_t high = taken == 1 ? lead.secondHigh : 0xBF;
        if (byte < low || byte > high) break;
        ++taken;
    }
    return taken;
}

char32_t DecodeUtf8(std::string_view text, std::size_t at, std::size_t length) {
    static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<uint8_t>(text[at]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    }
    return code;
}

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

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
            AppendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00), &out);
            ++at;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // Unpaired: no UTF-8 can say it.
            AppendUtf8(kReplacement, &out);
        } else {
            AppendUtf8(unit, &out);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Lead lead = LeadOf(static_cast<uint8_t>(text[at]));
        if (lead.length == 0) {
            out.push_back(kReplacement);
            ++at;
            continue;
        }
        const std::size_t taken = WellFormedPrefix(text, at, lead);
        if (taken < lead.length) {
            // One replacement for the maximal subpart; the byte that broke it starts afresh.
            out.push_back(kReplacement);
        } else {
            AppendUtf16(DecodeUtf8(text, at, taken), &out);
        }
        at += taken;
    }
    return out;
}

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
