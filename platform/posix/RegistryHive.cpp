// The registry's POSIX stand-in: the export text format of a hive file, parsed
// into its keys and values.
#include "platform/posix/RegistryHive.h"

#include <algorithm>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/TextConvert.h"

namespace platform {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
bool ParseHexNumber(std::string_view text, uint32_t* number) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t result = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0) return false;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    *number = result;
    return true;
}

// "aa,bb,c": comma-separated bytes of one or two hex digits; empty text is no bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>* bytes) {
    bytes->clear();
    text = Trim(text);
    if (text.empty()) return true;
    bytes->reserve(text.size() / 3 + 1);
    while (true) {
        size_t comma = text.find(',');
        std::string_view token = Trim(text.substr(0, comma));
        uint32_t byte = 0;
        if (token.size() > 2 || !ParseHexNumber(token, &byte)) return false;
        bytes->push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

// A quoted text at the start of `text` with the escapes \\ and \"; on success
// `text` is left just after the closing quote.
bool ParseQuoted(std::string_view* text, std::string* out) {
    if (text->empty() || text->front() != '"') return false;
    out->clear();
    for (size_t i = 1; i < text->size(); ++i) {
        char c = (*text)[i];
        if (c == '"') {
            text->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text->size()) return false;
            char next = (*text)[++i];
            if (next != '\\' && next != '"') return false;
            c = next;
        }
        out->push_back(c);
    }
    return false;
}

std::vector<uint8_t> ToStoredText(const std::string& utf8) {
    std::u16string units = Utf8ToUtf16(utf8);
    std::vector<uint8_t> bytes;
    bytes.reserve((units.size() + 1) * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The data after '=': a quoted text, dword:, hex:, or hex(N):.
bool ParseData(std::string_view text, RegistryValue* value) {
    if (!text.empty() && text.front() == '"') {
        std::string content;
        if (!ParseQuoted(&text, &content) || !Trim(text).empty()) return false;
        value->type = kRegSz;
        value->data = ToStoredText(content);
        return true;
    }
    if (StartsWithNoCase(text, "dword:")) {
        uint32_t number = 0;
        if (!ParseHexNumber(Trim(text.substr(6)), &number)) return false;
        value->type = kRegDword;
        value->data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                       static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    if (StartsWithNoCase(text, "hex:")) {
        value->type = kRegBinary;
        return ParseHexBytes(text.substr(4), &value->data);
    }
    if (!StartsWithNoCase(text, "hex(")) return false;
    size_t close = text.find("):");
    if (close == std::string_view::npos) return false;
    uint32_t type = 0;
    if (!ParseHexNumber(text.substr(4, close - 4), &type)) return false;
    value->type = type;
    return ParseHexBytes(text.substr(close + 2), &value->data);
}

// The file's bytes as UTF-8 text: UTF-16LE when it starts with its byte order
// mark, otherwise UTF-8 with or without one.
std::string DecodeFileText(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        }
        return Utf16ToUtf8(units);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return bytes;
}

class HiveParser {
public:
    void Line(std::string_view line) {
        if (line.empty()) return;
        if (line.size() > kHiveLineLimit) return Overlong(line);
        if (line.front() == '[') return KeyLine(line);
        if (line.front() == '"' || line.front() == '@') return ValueLine(line);
        // Header line, comment, or something that does not parse.
    }

    RegistryHive Take() { return std::move(hive_); }

private:
    // Skipped like a line that does not parse; after a key line nothing
    // lands in the key before it.
    void Overlong(std::string_view line) {
        if (line.front() == '[') current_ = nullptr;
    }

    void KeyLine(std::string_view line) {
        current_ = nullptr;
        if (line.back() != ']') return;
        std::string_view path = line.substr(1, line.size() - 2);
        bool remove = !path.empty() && path.front() == '-';
        if (remove) path.remove_prefix(1);
        if (path.empty()) return;
        std::string key = LowerAscii(path);
        if (remove) return RemoveKey(key);
        // Its parents exist through it (HiveHasKey): storing each of them
        // would cost the square of the path's length.
        current_ = &hive_[key];
    }

    // Removes the key and its subkeys; its parent stays, as in an import.
    void RemoveKey(const std::string& key) {
        bool existed = hive_.erase(key) > 0;
        std::string prefix = key + '\\';
        auto it = hive_.lower_bound(prefix);
        while (it != hive_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
            it = hive_.erase(it);
            existed = true;
        }
        size_t slash = key.rfind('\\');
        if (existed && slash != std::string::npos) hive_.try_emplace(key.substr(0, slash));
    }

    void ValueLine(std::string_view line) {
        if (current_ == nullptr) return;
        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!ParseQuoted(&line, &name)) {
            return;
        }
        line = Trim(line);
        if (line.empty() || line.front() != '=') return;
        line = Trim(line.substr(1));
        std::string lowered = LowerAscii(name);
        if (line == "-") {
            current_->erase(lowered);
            return;
        }
        RegistryValue value;
        if (!ParseData(line, &value)) return;
        (*current_)[lowered] = std::move(value);
    }

    RegistryHive hive_;
    std::map<std::string, RegistryValue>* current_ = nullptr;
};

}  // namespace

RegistryHive ParseRegistryHive(const std::string& fileBytes) {
    std::string text = DecodeFileText(fileBytes);
    HiveParser parser;
    // A logical line gathered from continuation lines; past the limit only
    // one byte more is kept, enough for the parser to tell it is too long.
    std::string joined;
    bool continuing = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (!continuing && !line.empty() && line.front() == ';') continue;
        continuing = !line.empty() && line.back() == '\\';
        if (continuing) line.remove_suffix(1);
        const size_t room = kHiveLineLimit + 1 - std::min(joined.size(), kHiveLineLimit + 1);
        joined.append(line.data(), std::min(line.size(), room));
        if (continuing) continue;
        parser.Line(joined);
        joined.clear();
    }
    if (!joined.empty()) parser.Line(joined);
    return parser.Take();
}

bool HiveHasKey(const RegistryHive& hive, const std::string& key) {
    if (hive.count(key) != 0) return true;
    const std::string prefix = key + '\\';
    auto below = hive.lower_bound(prefix);
    return below != hive.end() && below->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace platform
