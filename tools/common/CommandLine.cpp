/*
 * Reads a tool's arguments in one pass from left to right and turns the outcome into output and an
 * exit code. ParseCommandLine sorts out help, version, the end marker and operands, and hands long
 * options to ApplyLong, which finds the entry, settles the value and calls the entry's callback at
 * once. Options ahead of a wrong argument have therefore already taken effect when Bad comes back.
 * FinishParse then takes the result and the reason, and its return value tells main() whether to
 * leave.
 */
#include "tools/common/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace tools {
namespace {

// The pointer leads into `options`, so it holds only while that vector is unchanged. With
// duplicate names the first entry wins.
const Option* Find(const std::vector<Option>& options, const std::string& name) {
    for (const Option& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

// One "--name" or "--name=value" argument; *next advances past a value taken
// from the following argument.
bool ApplyLong(int argc, char** argv, int* next, const std::vector<Option>& options,
               std::string* why) {
    const std::string argument = argv[*next];
    const std::size_t equals = argument.find('=');
    // For "--port=80" the sign is at 6, so 4 characters from position 2 give "port"; without a
    // sign, npos takes the rest.
    const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
    const Option* option = Find(options, name);
    if (option == nullptr) return *why = "unknown option '--" + name + "' (try --help)", false;
    std::string value;
    if (!option->takesValue) {
        if (equals != std::string::npos)
            return *why = "option '--" + name + "' takes no value", false;
    } else if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
    } else if (*next + 1 < argc) {
        // Moves the caller's loop index too, so the value is not read again as an argument. It is
        // taken whatever it looks like: after an option that needs a value, "--help" is that
        // value.
        value = argv[++*next];
    } else {
        return *why = "option '--" + name + "' needs a value", false;
    }
    std::string refused;
    if (option->apply && !option->apply(value, &refused))
        return *why = "--" + name + ": " + refused, false;
    return true;
}

}  // namespace

Parsed ParseCommandLine(int argc, char** argv, const std::vector<Option>& options,
                        std::size_t maxOperands, std::vector<std::string>* operands,
                        std::string* why) {
    // Every argument is read before --help or --version is answered, so a
    // wrong one is never passed over in silence.
    Parsed asked = Parsed::Run;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" is an operand, as is everything after "--".
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (option && (argument == "--help" || argument == "-h")) {
            asked = Parsed::Help;
        } else if (option && argument == "--version") {
            if (asked == Parsed::Run) asked = Parsed::Version;
        } else if (option && argument == "--") {
            optionsEnded = true;
        } else if (option && argument.rfind("--", 0) != 0) {
            return *why = "unknown option '" + argument + "' (try --help)", Parsed::Bad;
        } else if (option) {
            if (!ApplyLong(argc, argv, &i, options, why)) return Parsed::Bad;
        } else if (operands->size() >= maxOperands) {
            return *why = "unexpected argument '" + argument + "' (try --help)", Parsed::Bad;
        } else {
            operands->push_back(argument);
        }
    }
    return asked;
}

const char* ToolVersion() { return QORCLIENT_TOOL_VERSION; }

void PrintVersion(const char* program) { std::printf("%s %s\n", program, ToolVersion()); }

void PrintError(const char* program, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::fflush(stderr);
}

std::string ErrnoText(int error) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be in the buffer.
    return strerror_r(error, buffer, sizeof(buffer));
}

int FinishParse(Parsed parsed, const char* program, const std::string& help,
                const std::string& why) {
    switch (parsed) {
        case Parsed::Help:
            std::fputs(help.c_str(), stdout);
            return kExitOk;
        case Parsed::Version:
            PrintVersion(program);
            return kExitOk;
        case Parsed::Bad:
            PrintError(program, why);
            return kExitUsage;
        case Parsed::Run:
            break;
    }
    // No exit code of the tools is negative, so -1 cannot be mistaken for one.
    return -1;
}

}  // namespace tools
