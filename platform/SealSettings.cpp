// The sealing settings' text: the key= and nonce= lines.
#include "platform/SealSettings.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/SystemRoot.h"
#include "platform/WipedText.h"

namespace platform {
namespace {

constexpr std::string_view kKeyPrefix = "key=";
constexpr std::string_view kNoncePrefix = "nonce=";

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

// Holds the parsed secrets while the text is being read and zeroes them on every return path,
// including a failure halfway through.
class WipedSettings {
public:
    WipedSettings() = default;
    ~WipedSettings() { sodium_memzero(&value, sizeof(value)); }
    WipedSettings(const WipedSettings&) = delete;
    WipedSettings& operator=(const WipedSettings&) = delete;
    SealSettings value;
};

// Exactly 2 * size hex digits into `out`.
bool DecodeHex(std::string_view hex, uint8_t* out, size_t size) {
    if (hex.size() != size * 2) return false;
    size_t written = 0;
    const char* end = nullptr;
    // Without an ignore set, decoding stops at the first character that is not hex and can still
    // report success: for size 2, "12g4" gives one byte and leaves `end` at the 'g'. The
    // comparison below turns that down.
    if (sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, &end) != 0) {
        return false;
    }
    return written == size && end == hex.data() + hex.size();
}

// One "name=<hex>" line into its field; the reason never quotes the line.
bool ParseField(std::string_view value, const char* name, uint8_t* out, size_t size, bool* seen,
                std::string* why) {
    if (*seen) {
        SetWhy(why, std::string("duplicate ") + name + " line");
        return false;
    }
    *seen = true;
    if (!DecodeHex(value, out, size)) {
        SetWhy(why, std::string(name) + " must be " + std::to_string(size * 2) + " hex digits");
        return false;
    }
    return true;
}

// Writes straight into `settings`, so a failure can leave one field filled; ParseSealSettings
// therefore passes a temporary. The lines may come in either order, but each must appear exactly
// once.
bool ParseText(std::string_view text, SealSettings* settings, std::string* why) {
    bool seenKey = false;
    bool seenNonce = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a newline; the rest of the text is then taken whole. Each round
        // shortens `text`, so the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the file.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, kKeyPrefix.size()) == kKeyPrefix) {
            if (!ParseField(line.substr(kKeyPrefix.size()), "key", settings->key.data(),
                            settings->key.size(), &seenKey, why)) {
                return false;
            }
        } else if (line.substr(0, kNoncePrefix.size()) == kNoncePrefix) {
            if (!ParseField(line.substr(kNoncePrefix.size()), "nonce", settings->nonce.data(),
                            settings->nonce.size(), &seenNonce, why)) {
                return false;
            }
        } else {
            SetWhy(why, "line " + std::to_string(lineNumber) + " is neither key= nor nonce=");
            return false;
        }
    }
    if (!seenKey) SetWhy(why, "no key line");
    if (seenKey && !seenNonce) SetWhy(why, "no nonce line");
    return seenKey && seenNonce;
}

}  // namespace

std::string SealSettingsPath() { return SystemPath("etc/qorclient/seal.key"); }

bool ParseSealSettings(const std::string& text, SealSettings* settings, std::string* why) {
    WipedSettings parsed;
    // The caller's settings are assigned only after both fields parse, and stay untouched
    // otherwise.
    if (!ParseText(text, &parsed.value, why)) return false;
    *settings = parsed.value;
    return true;
}

void FormatSealSettings(const SealSettings& settings, std::string* text) {
    // Two digits per byte plus the terminating zero that sodium_bin2hex writes: 2 bytes would need
    // 5 characters.
    WipedText keyHex(settings.key.size() * 2 + 1);
    WipedText nonceHex(settings.nonce.size() * 2 + 1);
    sodium_bin2hex(keyHex.data(), keyHex.size(), settings.key.data(), settings.key.size());
    sodium_bin2hex(nonceHex.data(), nonceHex.size(), settings.nonce.data(), settings.nonce.size());
    const std::string_view parts[] = {kKeyPrefix,   std::string_view(keyHex.data()),   "\n",
                                      kNoncePrefix, std::string_view(nonceHex.data()), "\n"};
    size_t length = 0;
    for (std::string_view part : parts) length += part.size();
    // Sized once, before any secret is copied in: growing the string piece by piece could
    // reallocate it and leave key digits behind in freed memory. From here on `length` is the
    // write offset.
    text->assign(length, '\0');
    length = 0;
    for (std::string_view part : parts) {
        std::memcpy(text->data() + length, part.data(), part.size());
        length += part.size();
    }
}

}  // namespace platform
