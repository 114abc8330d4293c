#include "standins/service/ServiceOptions.h"

#include <cstring>

namespace standin {
namespace {

struct ModeName {
    ReplyMode mode;
    const char* name;
};

constexpr ModeName kModes[] = {
    {ReplyMode::Normal, "normal"},         {ReplyMode::Garbage, "garbage"},
    {ReplyMode::WrongKey, "wrongkey"},     {ReplyMode::Silent, "silent"},
    {ReplyMode::Oversize, "oversize"},     {ReplyMode::Limit, "limit"},
    {ReplyMode::HeaderOnly, "headeronly"},
};

bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoi(text) > 0 && std::stoi(text) < 65536;
}

}  // namespace

bool ParseReplyMode(const std::string& text, ReplyMode* mode) {
    for (const ModeName& entry : kModes)
        if (text == entry.name) return *mode = entry.mode, true;
    return false;
}

const char* ReplyModeName(ReplyMode mode) {
    for (const ModeName& entry : kModes)
        if (mode == entry.mode) return entry.name;
    return "?";
}

bool ParseServiceOptions(int argc, char** argv, ServiceOptions* options, bool* help,
                         std::string* why) {
    *help = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return true;
        }
        if (arg == "--accept-any") {
            options->acceptAny = true;
            continue;
        }
        if (arg == "--quiet-data") {
            options->quietData = true;
            continue;
        }
        if (i + 1 >= argc) {
            *why = "unknown option or missing value: " + arg;
            return false;
        }
        std::string value = argv[++i];
        std::string* port = nullptr;
        if (arg == "--hex-limit") {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                value.size() > 9)
                return *why = "not a byte count: " + value, false;
            options->hexLimit = std::stoul(value);
        } else if (arg == "--accept") {
            options->accepted.insert(value);
        } else if (arg == "--policies") {
            options->policyFile = value;
        } else if (arg == "--reply") {
            if (!ParseReplyMode(value, &options->reply))
                return *why = "unknown reply mode: " + value, false;
        } else if (arg == "--reply-value") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return *why = "not KEY=TEXT: " + value, false;
            options->replyValues[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (arg == "--omit") {
            options->omittedKeys.insert(value);
        } else if (arg == "--offer-policy-port") {
            port = &options->offerPolicyPort;
        } else if (arg == "--offer-data-port") {
            port = &options->offerDataPort;
        } else if (arg == "--offer-state-port") {
            port = &options->offerStatePort;
        } else {
            *why = "unknown option: " + arg;
            return false;
        }
        if (port != nullptr) {
            if (!IsPort(value)) return *why = "not a port number: " + value, false;
            *port = value;
        }
    }
    return true;
}

}  // namespace standin
