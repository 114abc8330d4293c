/*
 * Runs the tools' shared command line parser over a table of argument lists and compares all it
 * hands back: the verdict, the option's value, the flag, the operands and the message. Parse
 * supplies the same small set of options for every case, and a row states the whole expected
 * outcome, so a side effect of a refused line shows as well. A second test checks the text for two
 * errno values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/common/CommandLine.h"

namespace {

// A tool with one option taking a value (refusing "bad") and one flag.
struct ParseCase {
    std::vector<std::string> arguments;
    tools::Parsed parsed;
    std::string name;  // --name's value afterwards
    bool flag;
    // Also filled when the line is refused: "a b" ends as Bad at "b", with "a" already taken.
    std::vector<std::string> operands;
    std::string why;
};

// Builds the options around the caller's variables, so the handlers write straight into them while
// ParseCommandLine runs.
tools::Parsed Parse(std::vector<std::string> arguments, std::string* name, bool* flag,
                    std::vector<std::string>* operands, std::string* why) {
    const std::vector<tools::Option> options = {
        {"name", true,
         [name](const std::string& value, std::string* refused) {
             // The comma operator sets the message and then returns false, which is how a handler
             // refuses a value. `name` keeps what it had.
             if (value == "bad") return *refused = "not a name: bad", false;
             *name = value;
             return true;
         }},
        {"flag", false, [flag](const std::string&, std::string*) { return *flag = true; }},
    };
    // The program name goes in before the pointers are taken, since an insert may move the strings
    // they point to.
    arguments.insert(arguments.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // The 1 is the number of operands allowed, which is why a second one is refused in the cases
    // below.
    return tools::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, 1, operands,
                                   why);
}

TEST(CommandLine, ReadsBothValueFormsFlagsOperandsAndRefusals) {
    using tools::Parsed;
    // The order of precedence shows in the mixed rows. Parsing goes on after --help, so a later
    // --flag still takes effect; help wins over version in "--version -h"; and a later mistake
    // turns either into Bad. An option that needs a value takes the next argument even if it looks
    // like an option, as in "--name --flag".
    const std::vector<ParseCase> cases = {
        {{"--name", "a"}, Parsed::Run, "a", false, {}, ""},
        {{"--name=a"}, Parsed::Run, "a", false, {}, ""},
        {{"--name=a=b"}, Parsed::Run, "a=b", false, {}, ""},
        {{"--name="}, Parsed::Run, "", false, {}, ""},
        {{"--name", "--flag"}, Parsed::Run, "--flag", false, {}, ""},
        {{"--flag", "file"}, Parsed::Run, "", true, {"file"}, ""},
        {{"--", "--flag"}, Parsed::Run, "", false, {"--flag"}, ""},
        {{"-"}, Parsed::Run, "", false, {"-"}, ""},
        {{"--help", "--flag"}, Parsed::Help, "", true, {}, ""},
        {{"--version", "-h"}, Parsed::Help, "", false, {}, ""},
        {{"--help", "--bogus"},
         Parsed::Bad,
         "",
         false,
         {},
         "unknown option '--bogus' (try --help)"},
        {{"--version", "a", "b"},
         Parsed::Bad,
         "",
         false,
         {"a"},
         "unexpected argument 'b' (try --help)"},
        {{"-h"}, Parsed::Help, "", false, {}, ""},
        {{"--version"}, Parsed::Version, "", false, {}, ""},
        {{"--name"}, Parsed::Bad, "", false, {}, "option '--name' needs a value"},
        {{"--flag=1"}, Parsed::Bad, "", false, {}, "option '--flag' takes no value"},
        {{"--bogus"}, Parsed::Bad, "", false, {}, "unknown option '--bogus' (try --help)"},
        {{"--bogus=1"}, Parsed::Bad, "", false, {}, "unknown option '--bogus' (try --help)"},
        {{"-x"}, Parsed::Bad, "", false, {}, "unknown option '-x' (try --help)"},
        {{"--name=bad"}, Parsed::Bad, "", false, {}, "--name: not a name: bad"},
        {{"a", "b"}, Parsed::Bad, "", false, {"a"}, "unexpected argument 'b' (try --help)"},
    };
    for (const ParseCase& c : cases) {
        // Fresh for each case, so that a value left by one row cannot satisfy the next.
        std::string name, why;
        bool flag = false;
        std::vector<std::string> operands;
        const tools::Parsed parsed = Parse(c.arguments, &name, &flag, &operands, &why);
        // The rows have no titles, so the arguments themselves name the failing case.
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(operands, c.operands);
        EXPECT_EQ(why, c.why);
    }
}

TEST(CommandLine, ErrnoTextIsTheSystemsText) {
    EXPECT_EQ(tools::ErrnoText(EACCES), "Permission denied");
    EXPECT_EQ(tools::ErrnoText(ENOENT), "No such file or directory");
}

}  // namespace
