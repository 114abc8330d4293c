/*
 * Checks the text functions of the tools against tables of input and exact expected output:
 * escaping for display, quoting for JSON, and splitting debug output into stamped lines. The
 * functions are called directly and no tool is started. The DebugLines cases also show that
 * display escaping is applied to each line after the text has been split.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/DisplayText.h"
#include "tools/common/JsonText.h"
#include "tools/debugview/DebugLines.h"

namespace {

using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(DisplayText, EscapesControlsAndBrokenUtf8Only) {
    // Invalid UTF-8 is escaped byte by byte: overlong forms (C0 AF), surrogates (ED A0 80), values
    // above U+10FFFF (F4 90 80 80) and sequences cut short, where the plain "z" after E4 B8
    // survives. The s suffix on the zero-byte case keeps the text behind the null, which a plain
    // literal would lose.
    const std::vector<TextCase> cases = {
        {"plain text", "plain text"},
        {"tab\tkept", "tab\tkept"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"bell\a", "bell\\x07"},
        {"a\x7fz", "a\\x7fz"},
        {"zero\0byte"s, "zero\\x00byte"},
        {"line\r\n", "line\\x0d\\x0a"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xe7\xa4\xba\xe4\xbe\x8b", "\xe7\xa4\xba\xe4\xbe\x8b"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xc2\xa0", "\xc2\xa0"},
        // C1 controls: U+009B is the one-character form of ESC [.
        {"\xc2\x9bJ", "\\xc2\\x9bJ"},
        {"\xff", "\\xff"},
        {"\xc3", "\\xc3"},
        {"\xe4\xb8z", "\\xe4\\xb8z"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xc0\xfd", "\\xc0\\xfd"},
        {"", ""},
    };
    // The trace shows the expected text because the input may hold raw control bytes.
    for (const TextCase& test : cases) {
        SCOPED_TRACE(test.expected);
        EXPECT_EQ(DisplayText(test.input), test.expected);
    }
}

TEST(JsonQuoted, EscapesWhatJsonRequires) {
    // DEL is escaped along with the controls below 0x20, while valid UTF-8 passes through
    // unchanged. A backslash already in the input is doubled, so text that looks like an escape
    // stays text.
    const std::vector<TextCase> cases = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\\x1b shown", "\"\\\\x1b shown\""},
        {"\xe7\xa4\xba\xe4\xbe\x8b", "\"\xe7\xa4\xba\xe4\xbe\x8b\""},
    };
    for (const TextCase& test : cases) {
        SCOPED_TRACE(test.input);
        EXPECT_EQ(JsonQuoted(test.input), test.expected);
    }
}

TEST(DebugLines, StampIsTwoDigitFieldsAndMilliseconds) {
    std::tm morning{};
    morning.tm_hour = 9;
    morning.tm_min = 5;
    morning.tm_sec = 7;
    EXPECT_EQ(StampText(morning, 3), "09:05:07.003");
    std::tm late{};
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 60;  // a leap second
    EXPECT_EQ(StampText(late, 999), "23:59:60.999");
}

TEST(DebugLines, OneStampedLinePerLineOfText) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string s = "12:34:56.789 ";
    // A newline ends a line and does not open another: "two\n\n" gives "two" and one empty line,
    // while "" and "\n" both give a single bare stamp. A carriage return is dropped before a
    // newline but escaped anywhere else.
    const std::vector<Case> cases = {
        {"hello", {s + "hello"}},
        {"hello\n", {s + "hello"}},
        {"a\r\nb\r\n", {s + "a", s + "b"}},
        {"a\n\nb", {s + "a", s + "", s + "b"}},
        {"", {s}},
        {"\n", {s}},
        {"two\n\n", {s + "two", s}},
        {"SendMsgInfo CreateFile error.2", {s + "SendMsgInfo CreateFile error.2"}},
        {"\x1b]0;title\a", {s + "\\x1b]0;title\\x07"}},
        {"cr\ronly", {s + "cr\\x0donly"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(DisplayText(test.text));
        EXPECT_EQ(DebugLines(test.text, "12:34:56.789"), test.lines);
    }
}

}  // namespace
