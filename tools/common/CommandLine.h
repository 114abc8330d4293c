#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What every command-line tool of the project shares: one way to read its
// options, --help and --version, one error line, one set of exit codes.
namespace tools {

constexpr int kExitOk = 0;       // done, or the checked thing passes
constexpr int kExitFailure = 1;  // the work failed, or the checked thing fails
constexpr int kExitUsage = 2;    // bad arguments (or a setting the tool cannot start with)

// One long option, "--name". An option that takes a value accepts both
// "--name VALUE" and "--name=VALUE"; one that does not refuses "--name=...".
// `apply` gets the value (empty for a flag) and may refuse it with a reason.
struct Option {
    std::string name;  // without the leading dashes
    bool takesValue = false;
    std::function<bool(const std::string& value, std::string* why)> apply;
};

enum class Parsed { Run, Help, Version, Bad };

// Reads argv[1..]: the options given, "--help" or "-h", "--version"; "--"
// ends the options. Every other argument is an operand; more than
// `maxOperands` of them is an error. A wrong argument wins over --help and
// --help over --version. On Bad, *why is one line naming the argument (the
// caller prints it with PrintError).
Parsed ParseCommandLine(int argc, char** argv, const std::vector<Option>& options,
                        std::size_t maxOperands, std::vector<std::string>* operands,
                        std::string* why);

// The version of the project the tools were built with, e.g. "0.1.0".
const char* ToolVersion();
// "PROGRAM VERSION" on standard output.
void PrintVersion(const char* program);
// "PROGRAM: TEXT" on standard error: errors and status lines alike.
void PrintError(const char* program, const std::string& text);
// The system's text for an errno value ("Permission denied").
std::string ErrnoText(int error);

// The usual handling of a parse result for a tool's main(): prints the help
// text, the version or the error; returns the exit code to leave with, or -1
// when the tool should run.
int FinishParse(Parsed parsed, const char* program, const std::string& help,
                const std::string& why);

}  // namespace tools
