/*
 * Reads policies from their text form in three layers. ReadPolicyFile pulls blocks from one stream
 * until a block comes back empty, ReadPolicyBlock gathers lines up to a terminator, and
 * ParsePolicyLine splits each line and stores it as a directive or a body pair. A failure travels
 * back up as false with a reason, to which the file layer adds path and line number.
 */
#include "standins/service/PolicyScript.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace standin {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseFrameKind(const std::string& text, FrameKind* kind) {
    if (text == "sealed")
        *kind = FrameKind::Sealed;
    else if (text == "wrongkey")
        *kind = FrameKind::WrongKey;
    else if (text == "garbage")
        *kind = FrameKind::Garbage;
    else if (text == "headeronly")
        *kind = FrameKind::HeaderOnly;
    else if (text == "topiconly")
        *kind = FrameKind::TopicOnly;
    else if (text == "extraframe")
        *kind = FrameKind::ExtraFrame;
    else
        return false;
    return true;
}

std::string CannotRead(const std::string& path, int error) {
    return "cannot read " + path + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

bool IsFolder(const std::string& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

}  // namespace

std::string Unescape(const std::string& text, bool* ok) {
    std::string out;
    *ok = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash. Text that ends in a lone backslash fails,
        // and what was decoded so far is returned.
        if (++i == text.size()) return *ok = false, out;
        char c = text[i];
        if (c == '\\')
            out += '\\';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                 HexDigit(text[i + 2]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. The loop's own increment passes the
            // second digit.
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            return *ok = false, out;
        }
    }
    return out;
}

bool ParsePolicyLine(const std::string& line, Policy* policy, std::string* why) {
    size_t equals = line.find('=');
    // Refusing an empty key here also keeps the key[0] test below valid.
    if (equals == std::string::npos || equals == 0) {
        *why = "expected key=value: " + line;
        return false;
    }
    std::string key = line.substr(0, equals);
    bool ok = false;
    // Only the first equals sign splits, so "a=b=c" has the value "b=c". Escapes are decoded in
    // the value alone; the key is kept as written.
    std::string value = Unescape(line.substr(equals + 1), &ok);
    if (!ok) {
        *why = "bad escape in: " + line;
        return false;
    }
    if (key == "@topic") {
        policy->topicId = value;
    } else if (key == "@frame") {
        if (!ParseFrameKind(value, &policy->frame)) {
            *why = "unknown frame kind: " + value;
            return false;
        }
    } else if (key[0] == '@') {
        *why = "unknown directive: " + key;
        return false;
    } else {
        // Pairs are appended in file order and a repeated key is kept twice, whereas a repeated
        // directive overwrites the earlier one.
        policy->pairs.emplace_back(key, value);
    }
    return true;
}

bool ReadPolicyBlock(std::istream& in, Policy* policy, bool* gotOne, std::string* why,
                     int* lineNumber) {
    *policy = Policy();
    *gotOne = false;
    std::string line;
    while (std::getline(in, line)) {
        ++*lineNumber;
        // getline leaves the carriage return of a CRLF line, which would otherwise hide an empty
        // line or "end".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty() || line == "end") {
            // Blank lines and "end" before the first entry are skipped, so several separators in a
            // row do not produce empty policies.
            if (*gotOne) return true;
            continue;
        }
        if (!ParsePolicyLine(line, policy, why)) return false;
        *gotOne = true;
    }
    // End of input closes a block too. The result is true either way, and *gotOne tells a last
    // unterminated block from nothing left.
    return true;
}

bool ReadPolicyFile(const std::string& path, std::vector<Policy>* policies, std::string* why) {
    // Cleared so that an error left by earlier work is not reported as the reason for a failed
    // open.
    errno = 0;
    std::ifstream in(path);
    if (!in) return *why = CannotRead(path, errno), false;
    int lineNumber = 0;
    for (;;) {
        Policy policy;
        bool gotOne = false;
        if (!ReadPolicyBlock(in, &policy, &gotOne, why, &lineNumber)) {
            *why = path + ":" + std::to_string(lineNumber) + ": " + *why;
            return false;
        }
        if (!gotOne) break;
        // Policies are added as they are read, so those before a malformed block stay in the
        // vector when the call fails.
        policies->push_back(policy);
    }
    // A folder opens like a file and fails only when read.
    if (!in.bad()) return true;
    *why = CannotRead(path, IsFolder(path) ? EISDIR : EIO);
    return false;
}

}  // namespace standin
