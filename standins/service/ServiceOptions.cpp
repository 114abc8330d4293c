/*
 * Maps the service's command line onto ServiceOptions. A table pairs each option name with a small
 * function that checks its value and stores it in a field, and the shared command-line parser is
 * given that table. A refused value gives false and a reason. The reply mode table serves both
 * directions, from name to mode and back, so the two cannot disagree.
 */
#include "standins/service/ServiceOptions.h"

#include <cstring>

namespace standin {
namespace {

struct ModeName {
    ReplyMode mode;
    const char* name;
};

// A mode without an entry here cannot be chosen by name and is printed as "?".
constexpr ModeName kModes[] = {
    {ReplyMode::Normal, "normal"},         {ReplyMode::Garbage, "garbage"},
    {ReplyMode::WrongKey, "wrongkey"},     {ReplyMode::Silent, "silent"},
    {ReplyMode::Oversize, "oversize"},     {ReplyMode::Limit, "limit"},
    {ReplyMode::HeaderOnly, "headeronly"},
};

}  // namespace

bool IsPort(const std::string& text) {
    // As the library reads a port: no sign, blank or leading zero.
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // The checks above leave one to five digits, at most 99999, so stoi neither throws nor
    // overflows. 65535 passes and 65536 does not.
    return std::stoi(text) > 0 && std::stoi(text) < 65536;
}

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

tools::Parsed ParseServiceOptions(int argc, char** argv, ServiceOptions* options,
                                  std::string* why) {
    // The three helpers below build handlers that hold a pointer to the field, so the options must
    // outlive the parse. Here the assignment's own value, true, doubles as the handler's success
    // result.
    auto flag = [](bool* field) {
        return [field](const std::string&, std::string*) { return *field = true; };
    };
    auto port = [](std::string* field) {
        return [field](const std::string& value, std::string* refused) {
            if (!IsPort(value)) return *refused = "not a port number: " + value, false;
            *field = value;
            return true;
        };
    };
    // Values collect in a set: the option can be repeated, and a duplicate changes nothing.
    auto into = [](std::set<std::string>* field) {
        return [field](const std::string& value, std::string*) {
            field->insert(value);
            return true;
        };
    };
    const std::vector<tools::Option> known = {
        {"accept", true, into(&options->accepted)},
        {"accept-any", false, flag(&options->acceptAny)},
        {"quiet-data", false, flag(&options->quietData)},
        {"hex", false, flag(&options->hex)},
        {"hex-limit", true,
         [options](const std::string& value, std::string* refused) {
             // Nine digits at most, so the largest count, 999999999, fits an unsigned long even
             // where that has 32 bits.
             if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                 value.size() > 9)
                 return *refused = "not a byte count: " + value, false;
             options->hexLimit = std::stoul(value);
             // Giving a limit also turns the hex output on, so --hex is not needed beside it.
             return options->hex = true;
         }},
        {"policies", true,
         [options](const std::string& value, std::string*) {
             options->policyFile = value;
             return true;
         }},
        {"reply", true,
         [options](const std::string& value, std::string* refused) {
             // ParseReplyMode writes the mode only on a match, so an unknown name leaves the
             // earlier setting in place.
             if (ParseReplyMode(value, &options->reply)) return true;
             return *refused = "unknown reply mode: " + value, false;
         }},
        {"reply-value", true,
         [options](const std::string& value, std::string* refused) {
             const size_t equals = value.find('=');
             if (equals == std::string::npos || equals == 0)
                 return *refused = "not KEY=TEXT: " + value, false;
             // The first equals sign splits, so the text may contain more of them or be empty. A
             // later option with the same key replaces the earlier text.
             options->replyValues[value.substr(0, equals)] = value.substr(equals + 1);
             return true;
         }},
        {"omit", true, into(&options->omittedKeys)},
        {"offer-policy-port", true, port(&options->offerPolicyPort)},
        {"offer-data-port", true, port(&options->offerDataPort)},
        {"offer-state-port", true, port(&options->offerStatePort)},
    };
    std::vector<std::string> operands;
    return tools::ParseCommandLine(argc, argv, known, 0, &operands, why);
}

}  // namespace standin
