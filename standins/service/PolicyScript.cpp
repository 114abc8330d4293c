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
        if (++i == text.size()) return *ok = false, out;
        char c = text[i];
        if (c == '\\' || c == '"' || c == '#')
            out += c;
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                 HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            return *ok = false, out;
        }
    }
    return out;
}

namespace {

// A '#' at the start of the line or after a blank, outside double quotes,
// starts a comment; the blanks before it go with it. A '#' inside a word
// ("a#b") is text, as in a shell.
std::string WithoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            ++i;  // an escaped character is never a quote or a comment
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            size_t end = i;
            while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
            return line.substr(0, end);
        }
    }
    return line;
}

}  // namespace

bool ParsePolicyLine(const std::string& text, Policy* policy, std::string* why) {
    const std::string line = WithoutComment(text);
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
        *why = "expected key=value: " + line;
        return false;
    }
    std::string key = line.substr(0, equals);
    std::string raw = line.substr(equals + 1);
    // A value in double quotes keeps its blanks and '#'; the quotes go.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    bool ok = false;
    std::string value = Unescape(raw, &ok);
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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool blank = line.empty();
        line = WithoutComment(line);
        if (line.empty() && !blank) continue;  // a comment line does not close a block
        if (line.empty() || line == "end") {
            if (*gotOne) return true;
            continue;
        }
        if (!ParsePolicyLine(line, policy, why)) return false;
        *gotOne = true;
    }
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
