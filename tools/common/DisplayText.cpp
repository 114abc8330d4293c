/*
 * Makes text of unknown origin printable by walking it one UTF-8 sequence at a time.
 * SequenceLength measures the sequence at the current position; valid ones are copied unchanged
 * unless IsControl picks them out, and those are escaped byte by byte as \xNN. A length of 0 marks
 * an invalid byte.
 */
#include "tools/common/DisplayText.h"

#include <cstdio>

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The allowed range of the second byte after a lead byte (RFC 3629), which
// rules out overlong forms, surrogates and code points above U+10FFFF.
struct LeadRule {
    std::size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

// ED has to be tested before the range E1 to EF, which contains it and would let surrogates
// through. Stray continuation bytes, C0, C1 and F5 upwards fall through to length 0.
LeadRule RuleFor(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Length of the valid UTF-8 sequence at `at`, or 0.
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const LeadRule rule = RuleFor(byte(at));
    if (rule.length <= 1) return rule.length;
    // Must come before the reads below, which would otherwise run past the end when a sequence is
    // cut short.
    if (at + rule.length > bytes.size()) return 0;
    if (byte(at + 1) < rule.secondLow || byte(at + 1) > rule.secondHigh) return 0;
    for (std::size_t i = 2; i < rule.length; ++i)
        if (!IsContinuation(byte(at + i))) return 0;
    return rule.length;
}

bool IsControl(std::string_view sequence) {
    const unsigned char first = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return (first < 0x20 && first != '\t') || first == 0x7F;
    // U+0080 to U+009F are encoded C2 80 to C2 9F.
    return first == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

void AppendEscaped(std::string_view bytes, std::string* out) {
    for (char c : bytes) {
        // Four characters and the terminator.
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", static_cast<unsigned char>(c));
        out->append(escaped);
    }
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = SequenceLength(bytes, at);
        if (length == 0) {
            // Only one byte is given up, so valid text right after it survives: in E2 82 41 the
            // first two bytes are escaped in turn and "A" is copied.
            AppendEscaped(bytes.substr(at, 1), &shown);
            ++at;
            continue;
        }
        const std::string_view sequence = bytes.substr(at, length);
        if (IsControl(sequence))
            AppendEscaped(sequence, &shown);
        else
            shown.append(sequence);
        at += length;
    }
    return shown;
}
