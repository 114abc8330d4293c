/*
 * Converts text between two encodings with iconv and, on top of that, renders GBK as UTF-8 for
 * display. GbkToUtf8ForDisplay lets TextCodec convert up to the first bad byte, writes that byte
 * as an escape and starts again behind it.
 */
#include "tools/sigcheck/TextCodec.h"

#include <cerrno>
#include <cstdio>

namespace {

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

std::string EscapeByte(unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
    return escaped;
}

}  // namespace

TextCodec::TextCodec(const char* toCode, const char* fromCode)
    : handle_(iconv_open(toCode, fromCode)) {}

TextCodec::~TextCodec() {
    if (handle_ != kNoHandle) iconv_close(handle_);
}

std::size_t TextCodec::Convert(const std::string& text, std::string* out) {
    if (handle_ == kNoHandle) return 0;
    // Resets the conversion state, since an earlier call may have stopped partway.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    char chunk[256];
    while (inLeft > 0) {
        char* next = chunk;
        std::size_t room = sizeof(chunk);
        std::size_t result = iconv(handle_, &in, &inLeft, &next, &room);
        out->append(chunk, static_cast<std::size_t>(next - chunk));
        // E2BIG just means the chunk is full; its content is already appended, so the loop goes
        // on.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    return input.size() - inLeft;
}

std::string GbkToUtf8ForDisplay(const std::string& gbk) {
    TextCodec codec("UTF-8", "GBK");
    std::string shown;
    std::size_t start = 0;
    while (start < gbk.size()) {
        start += codec.Convert(gbk.substr(start), &shown);
        if (start >= gbk.size()) break;
        shown += EscapeByte(static_cast<unsigned char>(gbk[start]));
        ++start;
    }
    return shown;
}
