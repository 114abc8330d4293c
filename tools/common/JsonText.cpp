/*
 * Builds the literal in one pass over the bytes, escaping what JSON does not allow raw and copying
 * the rest unchanged, multi-byte UTF-8 included.
 */
#include "tools/common/JsonText.h"

#include <cstdio>

std::string JsonQuoted(std::string_view utf8) {
    std::string quoted = "\"";
    for (char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}
