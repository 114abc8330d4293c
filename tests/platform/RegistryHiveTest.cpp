// The POSIX registry's hive file: its text format, its encodings, its limits,
// and the root names that may name one. What holds on either system is
// RegistryTest's.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/TextConvert.h"
#include "platform/posix/RegistryHive.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

using platform::ReadRegistryText;
using platform::RegistryKey;
using platform::RegistryValue;

// The part before the first backslash names the hive file, so this root, the one in kHiveFile and
// the one in ChannelHive have to change together.
const std::string kChannelKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo";
const std::string kHiveFile = "etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg";

// The value lines land in the channel key because they follow its key line. Callers end their own
// lines, some with a bare \n after this CRLF header, so one file may mix both endings.
std::string ChannelHive(const std::string& valueLines) {
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\r\n" +
           valueLines;
}

// UTF-16LE with its byte order mark.
std::string Utf16File(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : platform::Utf8ToUtf16(utf8)) {
        // The low byte goes first: U+00E9 becomes E9 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The tests hand the registry a key path and no folder, so root_ has to be the place where the
// registry looks for etc/.
class RegistryHiveFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.valid()); }
    // A failed ASSERT in this helper marks the test as failed but returns only from the helper.
    void WriteHive(const std::string& bytes) { ASSERT_TRUE(root_.WriteFile(kHiveFile, bytes)); }

    TemporaryFolder root_{true};
};

TEST_F(RegistryHiveFileTest, NoHiveFileOpensNothing) {
    RegistryKey key;
    EXPECT_FALSE(key.Open(kChannelKey));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Register"), std::nullopt);
}

// One line of hive text, and what reading its value as text must give; nullopt stands for a value
// that gives no text.
struct TextCase {
    const char* line;
    const char* name;
    std::optional<std::string> text;
};

// The export format's own forms; hex(N): of every type is RegistryTest's.
TEST_F(RegistryHiveFileTest, ReadsOnlyTextTypesAsText) {
    // Escapes count twice here. After C++ has read the literal, the Escaped line holds
    // "C:\\dir\\\"q\"", which the hive's own escapes reduce to C:\dir\"q". The bytes of Binary
    // would spell "46" as UTF-16LE, so it is the type that keeps them from being text.
    const std::vector<TextCase> cases = {
        {"\"Register\"=\"46000\"", "Register", "46000"},
        {"\"Empty\"=\"\"", "Empty", ""},
        {"\"Escaped\"=\"C:\\\\dir\\\\\\\"q\\\"\"", "Escaped", "C:\\dir\\\"q\""},
        {"\"Wide\"=\"\xE7\xA4\xBA\xE4\xBE\x8B\"", "Wide", "\xE7\xA4\xBA\xE4\xBE\x8B"},
        {"\"Dword\"=dword:0000b3b0", "Dword", std::nullopt},
        {"\"Binary\"=hex:34,00,36,00,00,00", "Binary", std::nullopt},
        {"@=\"default text\"", "", "default text"},
    };
    // All the cases share one hive, so a line that spoiled its neighbours would show as well.
    std::string lines;
    for (const TextCase& c : cases) lines += std::string(c.line) + "\r\n";
    WriteHive(ChannelHive(lines));
    for (const TextCase& c : cases) {
        EXPECT_EQ(ReadRegistryText(kChannelKey, c.name), c.text) << c.line;
    }
}

TEST_F(RegistryHiveFileTest, StoresValuesAsTheRegistryDoes) {
    // dword:0000b3b0 is 46000. The file writes the number with its high digits first, but the
    // stored value is little-endian: b0 b3 00 00.
    WriteHive(ChannelHive("\"Sz\"=\"46\"\n\"Dword\"=dword:0000b3b0\n\"Bin\"=hex:\n"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(kChannelKey));
    RegistryValue value;
    ASSERT_TRUE(key.QueryValue("Sz", &value));
    EXPECT_EQ(value.type, platform::kRegSz);
    // Two characters make six bytes: two for each UTF-16LE unit and two for the terminating zero,
    // which the hive text does not spell out.
    EXPECT_EQ(value.data, (std::vector<uint8_t>{'4', 0, '6', 0, 0, 0}));
    ASSERT_TRUE(key.QueryValue("Dword", &value));
    EXPECT_EQ(value.type, platform::kRegDword);
    EXPECT_EQ(value.data, (std::vector<uint8_t>{0xb0, 0xb3, 0, 0}));
    ASSERT_TRUE(key.QueryValue("Bin", &value));
    EXPECT_EQ(value.type, platform::kRegBinary);
    // A hex: with no digits is a value of no bytes, not a line that fails to parse.
    EXPECT_TRUE(value.data.empty());
}

TEST_F(RegistryHiveFileTest, ContinuationLinesJoinOneValue) {
    // The three pieces join to 34 00 36 00 30 00 32 00 35 00 00 00, which is "46025". The
    // backslash has to work before both CRLF and a bare \n, and the indent of the next line must
    // not count as data.
    WriteHive(
        ChannelHive("\"Expand\"=hex(2):34,00,36,00,\\\r\n"
                    "  30,00,\\\n"
                    "  32,00,35,00,00,00\r\n"
                    "\"After\"=\"x\"\r\n"));
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Expand"), "46025");
    // Shows that joining stops at the first line without a final backslash.
    EXPECT_EQ(ReadRegistryText(kChannelKey, "After"), "x");
}

TEST_F(RegistryHiveFileTest, ReadsUtf16AndUtf8WithByteOrderMark) {
    // The accented letter is two bytes in UTF-8 but one unit in UTF-16, so Wide comes back
    // unchanged only if each file is decoded by its own mark.
    const std::string hive =
        ChannelHive("\"Register\"=\"46002\"\r\n\"Wide\"=\"\xC3\xA9t\xC3\xA9\"\r\n");
    for (const std::string& file : {Utf16File(hive), "\xEF\xBB\xBF" + hive}) {
        WriteHive(file);
        EXPECT_EQ(ReadRegistryText(kChannelKey, "Register"), "46002");
        EXPECT_EQ(ReadRegistryText(kChannelKey, "Wide"), "\xC3\xA9t\xC3\xA9");
    }
}

TEST_F(RegistryHiveFileTest, DeletionsRemoveValuesAndKeys) {
    // Entries take effect in file order. Register goes by its =- line; the key deletion then takes
    // Policy, Data and Sub. Ignored follows a deletion line and so has no key to belong to. The
    // key named again starts empty and gets only Policy=7. The last line spells GONE in capitals
    // and must still remove gone.
    WriteHive(
        "REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"
        "\"Register\"=\"1\"\n\"Policy\"=\"2\"\n\"Data\"=\"3\"\n"
        "\"Register\"=-\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo\\Sub]\n\"Data\"=\"4\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\gone]\n\"Data\"=\"5\"\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"
        "\"Ignored\"=\"6\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n"
        "\"Policy\"=\"7\"\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\GONE]\n");
    RegistryKey key;
    // Naming the parent again after its deletion must not bring the subkey back.
    EXPECT_FALSE(key.Open(kChannelKey + "\\Sub"));
    EXPECT_FALSE(key.Open("HKEY_LOCAL_MACHINE\\SOFTWARE\\gone"));
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Register"), std::nullopt);
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Data"), std::nullopt);
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Ignored"), std::nullopt);
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Policy"), "7");
}

TEST_F(RegistryHiveFileTest, LinesThatDoNotParseAreSkipped) {
    // Each line breaks one rule: LongDword has nine hex digits where 32 bits hold eight, LongByte
    // has three digits for one byte, and BadEscape has a backslash before n. Good stands last, so
    // it is read only if the parse goes on after every bad line.
    WriteHive(
        ChannelHive("; \"Commented\"=\"1\"\n"
                    "\"BadDword\"=dword:xyz\n"
                    "\"LongDword\"=dword:123456789\n"
                    "\"Unterminated\"=\"46000\n"
                    "\"Trailing\"=\"1\" junk\n"
                    "\"BadEscape\"=\"a\\nb\"\n"
                    "\"BadHex\"=hex:zz,00\n"
                    "\"LongByte\"=hex:123\n"
                    "\"NoType\"=hex():00\n"
                    "\"NoEquals\" \"1\"\n"
                    "\"Unknown\"=word:1\n"
                    "Bare=\"1\"\n"
                    "\"Good\"=\"ok\"\n"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(kChannelKey));
    RegistryValue value;
    for (const char* name :
         {"Commented", "BadDword", "LongDword", "Unterminated", "Trailing", "BadEscape", "BadHex",
          "LongByte", "NoType", "NoEquals", "Unknown", "Bare"}) {
        // QueryValue is asked because ReadRegistryText gives nullopt for a stored dword or binary
        // value too, which would hide a bad line that had been kept.
        EXPECT_FALSE(key.QueryValue(name, &value)) << name;
    }
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Good"), "ok");
}

TEST_F(RegistryHiveFileTest, HivePathThatIsNotAFileOpensNothing) {
    std::error_code error;
    // Puts a directory at the hive file's own path, so the path exists but is no file to read.
    std::filesystem::create_directories(root_.Path(kHiveFile), error);
    RegistryKey key;
    EXPECT_FALSE(key.Open(kChannelKey));
}

// Comment lines that bring the hive to exactly `size` bytes.
std::string PaddedTo(std::string hive, size_t size) {
    // A hive already at or above the size comes back unchanged.
    while (hive.size() < size) {
        const size_t line = std::min<size_t>(size - hive.size(), 1000);
        // A gap of one byte is filled by a bare newline, since line - 2 would wrap around for an
        // unsigned 1. A gap of 2001 gives two comment lines of 1000 bytes and then that newline.
        hive += line == 1 ? std::string("\n") : ";" + std::string(line - 2, 'c') + "\n";
    }
    return hive;
}

TEST_F(RegistryHiveFileTest, HiveOverTheSizeLimitIsNoHive) {
    struct Case {
        size_t size;
        std::optional<std::string> text;
    };
    const std::string hive = ChannelHive("\"Register\"=\"47000\"\n");
    // The limit is inclusive: a file of exactly that size is read, and one byte more makes it no
    // hive.
    for (const Case& c : {Case{platform::kHiveFileLimit, "47000"},
                          Case{platform::kHiveFileLimit + 1, std::nullopt}}) {
        SCOPED_TRACE(c.size);
        const std::string file = PaddedTo(hive, c.size);
        ASSERT_EQ(file.size(), c.size);
        WriteHive(file);
        EXPECT_EQ(ReadRegistryText(kChannelKey, "Register"), c.text);
        RegistryKey key;
        // The root exists as soon as one key under it has been read, so a closed root shows that
        // the file was refused whole, not cut at the limit.
        EXPECT_EQ(key.Open("HKEY_LOCAL_MACHINE"), c.text.has_value());
    }
}

TEST_F(RegistryHiveFileTest, LineOverTheLengthLimitIsSkipped) {
    const size_t limit = platform::kHiveLineLimit;
    // A value line "Name"="vvv" of `length` bytes.
    auto value = [](const std::string& name, size_t length) {
        // The 5 is four quotes and the equals sign, so length must be at least the name's size
        // plus 5.
        return "\"" + name + "\"=\"" + std::string(length - name.size() - 5, 'v') + "\"";
    };
    const std::string longKey = kChannelKey + "\\" + std::string(limit, 'k');
    // Each half is well within the limit, but joined they are one byte over it.
    const std::string split = value("Split", limit + 1);
    WriteHive(ChannelHive(value("AtLimit", limit) + "\n" + value("OverLimit", limit + 1) + "\n" +
                          split.substr(0, limit / 2) + "\\\n" + split.substr(limit / 2) + "\n" +
                          "\"Short\"=\"1\"\n[" + longKey + "]\n\"After\"=\"2\"\n"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(kChannelKey));
    RegistryValue read;
    EXPECT_TRUE(key.QueryValue("AtLimit", &read));
    // AtLimit takes 7 + 5 = 12 bytes of its line, which leaves limit - 12 characters. Each is
    // stored in two bytes, and the + 1 is the terminating zero. The newline is not counted in the
    // line's length.
    EXPECT_EQ(read.data.size(), 2 * (limit - 12 + 1));
    EXPECT_FALSE(key.QueryValue("OverLimit", &read));
    EXPECT_FALSE(key.QueryValue("Split", &read));  // continuation lines count together
    EXPECT_EQ(ReadRegistryText(kChannelKey, "Short"), "1");
    // The values after a key line that is too long belong to no key.
    EXPECT_FALSE(key.QueryValue("After", &read));
    EXPECT_FALSE(key.Open(longKey));
}

TEST_F(RegistryHiveFileTest, RefusesRootNamesThatAreNotPlainNames) {
    struct RootCase {
        std::string root;
        std::string file;  // where the root name would lead if it were used as is
    };
    // SUB/X would stay inside the registry folder and is refused all the same: the name itself is
    // judged, not where it leads. Y\0Z needs the explicit length 3, as the literal alone would end
    // at the zero; a C string path would end there too, hence a file without .reg.
    const std::vector<RootCase> cases = {
        {"GOOD_1", "etc/qorclient/registry/GOOD_1.reg"},  // control: a plain name opens
        {"../EVIL", "etc/qorclient/EVIL.reg"},
        {"", "etc/qorclient/registry/.reg"},
        {"A B", "etc/qorclient/registry/A B.reg"},
        {"A.B", "etc/qorclient/registry/A.B.reg"},
        {"SUB/X", "etc/qorclient/registry/SUB/X.reg"},
        {"/X", "etc/qorclient/registry/X.reg"},
        {"X/", "etc/qorclient/registry/X/.reg"},
        {std::string("Y\0Z", 3), "etc/qorclient/registry/Y"},
    };
    for (const RootCase& c : cases) {
        std::string path = c.root + "\\K";
        // The hive is written where the unchecked name would lead and holds the very key asked
        // for, so a refusal cannot come from a missing file or key.
        ASSERT_TRUE(root_.WriteFile(c.file, "[" + path + "]\n\"Register\"=\"9\"\n"));
        RegistryKey key;
        bool plain = c.root == "GOOD_1";
        EXPECT_EQ(key.Open(path), plain) << c.root;
        EXPECT_EQ(ReadRegistryText(path, "Register"),
                  plain ? std::optional<std::string>("9") : std::nullopt)
            << c.root;
    }
}

TEST(RegistryHive, ParsesKeysIntoLowerCasedPaths) {
    // The text goes straight to the parser, without a file and without a header line.
    platform::RegistryHive hive = platform::ParseRegistryHive(
        "[HKEY_LOCAL_MACHINE\\A\\B]\n\"Name\"=\"v\"\n[HKEY_LOCAL_MACHINE\\a\\b]\n\"Other\"=dword:"
        "1\n");
    // One key, named twice; its parents exist through it.
    ASSERT_EQ(hive.size(), 1u);
    ASSERT_EQ(hive.count("hkey_local_machine\\a\\b"), 1u);
    // operator[] would insert a missing key, so the count above has to be asserted first.
    const auto& values = hive["hkey_local_machine\\a\\b"];
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.count("name"), 1u);
    EXPECT_EQ(values.count("other"), 1u);
    // The hive holds one entry, so parents are found from the longer path, not stored. A path
    // counts as a parent when a backslash follows it directly in a stored key; that is why the
    // same path with its backslash already included is not found.
    EXPECT_TRUE(platform::HiveHasKey(hive, "hkey_local_machine\\a"));
    EXPECT_TRUE(platform::HiveHasKey(hive, "hkey_local_machine"));
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\a\\b\\c"));
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\a\\"));
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\"));
}

// A parent stored for every backslash of a key path made the memory grow with
// the square of the line (a 197 KB hive took 12.6 GB). What the parse keeps
// is never more than the text it was given.
TEST(RegistryHive, KeepsNoMoreThanTheTextOfTheKeysItNames) {
    struct Case {
        const char* what;
        std::string text;
        std::string parent;  // a parent that must still exist
    };
    // One key with this run has 6000 parents. Stored as strings of 18 to 6017 bytes, they would
    // take about 18 MB for a line of some 6 KB.
    const std::string run(6000, '\\');
    std::string deep = "[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 3000; ++i) deep += "\\k";
    deep += "]\n\"V\"=\"1\"\n";
    const std::vector<Case> cases = {
        {"a run of backslashes", "[HKEY_LOCAL_MACHINE" + run + "x]\n\"V\"=\"1\"\n",
         "hkey_local_machine" + run.substr(0, 3000)},
        {"many levels", deep, "hkey_local_machine\\k\\k\\k"},
        {"the same run once more per line",
         "[HKEY_LOCAL_MACHINE" + run + "a]\n[HKEY_LOCAL_MACHINE" + run + "b]\n",
         "hkey_local_machine" + run.substr(0, 5999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::RegistryHive hive = platform::ParseRegistryHive(c.text);
        size_t kept = 0;
        for (const auto& [key, values] : hive) kept += key.size();
        // In the last case two keys of 18 + 6000 + 1 = 6019 bytes make 12038, against 12044 bytes
        // of text.
        EXPECT_LE(kept, c.text.size());
        EXPECT_TRUE(platform::HiveHasKey(hive, c.parent));
    }
}

TEST(RegistryHive, RemovingAKeyLeavesItsParent) {
    platform::RegistryHive hive = platform::ParseRegistryHive(
        "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n[-HKEY_LOCAL_MACHINE\\A\\B]\n[-HKEY_LOCAL_MACHINE\\X\\Y]"
        "\n");
    // A was never named by itself and existed only through A\B\C, so the removal has to keep it
    // once nothing below it is left.
    EXPECT_TRUE(platform::HiveHasKey(hive, "hkey_local_machine\\a"));
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\a\\b"));
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\a\\b\\c"));
    // Removing what never was brings nothing into being.
    EXPECT_FALSE(platform::HiveHasKey(hive, "hkey_local_machine\\x"));
}

}  // namespace
