// Reading registry keys and values, on either backend (the Windows build runs
// this file under Wine: win32_registry_test). RegistryFixture stores each
// value as the system does; the hive file's own format is RegistryHiveTest's.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tests/platform/RegistryFixture.h"

namespace {

using platform::ReadRegistryText;
using platform::RegistryKey;
using platform::RegistryValue;

// A key of the tests' own, never the channel key: the end-to-end run in the
// same Wine prefix keeps its ports there.
const std::string kTestKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient-tests\\RegistryTest";

using Bytes = std::vector<uint8_t>;

// A text's UTF-16LE code units as the registry stores them.
Bytes Units(const std::u16string& text, bool terminatingZero = true) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminatingZero) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(key_.valid()); }
    void Set(const std::string& name, uint32_t type, const Bytes& bytes) {
        ASSERT_TRUE(key_.Set(name, type, bytes)) << name;
    }

    RegistryFixture key_{kTestKey};
};

struct TextCase {
    const char* name;
    uint32_t type;
    Bytes bytes;
    std::optional<std::string> text;
};

TEST_F(RegistryTest, ReadsOnlyTextTypesAsText) {
    const std::vector<TextCase> cases = {
        {"Register", platform::kRegSz, Units(u"47000"), "47000"},
        {"PolicyState", platform::kRegSz, Units(u""), ""},
        {"SzNoZero", platform::kRegSz, Units(u"46", false), "46"},
        {"SzCut", platform::kRegSz, {0x34, 0, 0, 0, 0x36, 0, 0, 0}, "4"},
        {"SzAsHex", platform::kRegSz, {0x37, 0, 0, 0}, "7"},
        {"OddLength", platform::kRegSz, {0x37, 0, 0x38}, "7"},  // the odd last byte is dropped
        // An expand string is read as it is stored, its variables unexpanded.
        {"Policy", platform::kRegExpandSz, Units(u"%PORT%"), "%PORT%"},
        {"ExpandPath", platform::kRegExpandSz, Units(u"%SystemRoot%\\x"), "%SystemRoot%\\x"},
        {"Expand", platform::kRegExpandSz, {0x34, 0, 0x36, 0, 0x30, 0, 0, 0}, "460"},
        {"ExpandCut", platform::kRegExpandSz, {0x34, 0, 0, 0, 0x36, 0, 0, 0}, "4"},
        {"ExpandNoZero", platform::kRegExpandSz, {0x34, 0, 0x36, 0}, "46"},
        {"Link", platform::kRegLink, {0x35, 0, 0, 0}, "5"},
        {"LinkNoZero", platform::kRegLink, Units(u"55", false), "55"},
        // U+793A U+4F8B, and U+1F600 as a surrogate pair.
        {"Wide", platform::kRegSz, {0x3A, 0x79, 0x8B, 0x4F, 0, 0}, "\xE7\xA4\xBA\xE4\xBE\x8B"},
        {"Pair", platform::kRegSz, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "\xF0\x9F\x98\x80"},
        {"Caf\xC3\xA9", platform::kRegSz, Units(u"name"), "name"},  // a name beyond ASCII
        {"", platform::kRegSz, Units(u"default text"), "default text"},
        // Other types give no text, even when their bytes would read as one.
        {"Data", platform::kRegDword, {0xFB, 0xB3, 0, 0}, std::nullopt},
        {"Binary", platform::kRegBinary, Units(u"46"), std::nullopt},
        {"Multi", platform::kRegMultiSz, {0x34, 0, 0, 0, 0, 0}, std::nullopt},
        {"Qword", platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
        {"NoneType", platform::kRegNone, {}, std::nullopt},
    };
    for (const TextCase& c : cases) Set(c.name, c.type, c.bytes);
    for (const TextCase& c : cases) {
        EXPECT_EQ(ReadRegistryText(kTestKey, c.name), c.text) << c.name;
    }
    EXPECT_EQ(ReadRegistryText(kTestKey, "Missing"), std::nullopt);
}

TEST_F(RegistryTest, QueryValueGivesTheStoredTypeAndBytes) {
    struct Case {
        const char* name;
        uint32_t type;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"Sz", platform::kRegSz, Units(u"46")},
        {"SzNoZero", platform::kRegSz, Units(u"46", false)},
        {"Dword", platform::kRegDword, {0xB0, 0xB3, 0, 0}},
        {"Qword", platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Bin", platform::kRegBinary, {}},
        {"Bytes", platform::kRegBinary, {0, 0xFF, 0x80, 0}},
        {"Odd", 0x1234abcdu, {0xFF}},  // a type the registry does not name
    };
    for (const Case& c : cases) Set(c.name, c.type, c.bytes);
    RegistryKey key;
    ASSERT_TRUE(key.Open(kTestKey));
    EXPECT_TRUE(key.IsOpen());
    for (const Case& c : cases) {
        RegistryValue value;
        ASSERT_TRUE(key.QueryValue(c.name, &value)) << c.name;
        EXPECT_EQ(value.type, c.type) << c.name;
        EXPECT_EQ(value.data, c.bytes) << c.name;
    }
    RegistryValue value;
    EXPECT_FALSE(key.QueryValue("Missing", &value));
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.QueryValue("Sz", &value));
}

TEST_F(RegistryTest, MissingKeyAndMissingValue) {
    Set("Policy", platform::kRegSz, Units(u"46025"));
    EXPECT_EQ(ReadRegistryText(kTestKey, "Policy"), "46025");
    EXPECT_EQ(ReadRegistryText(kTestKey, "Register"), std::nullopt);
    // The value of one key is none of a key beside it or below it.
    EXPECT_EQ(ReadRegistryText("HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient-tests\\Other", "Policy"),
              std::nullopt);
    EXPECT_EQ(ReadRegistryText(kTestKey + "\\Missing", "Policy"), std::nullopt);
    RegistryKey key;
    EXPECT_FALSE(key.Open(kTestKey + "\\Missing"));
    EXPECT_FALSE(key.IsOpen());
    // A key removed with its value.
    ASSERT_TRUE(key_.RemoveKey());
    EXPECT_EQ(ReadRegistryText(kTestKey, "Policy"), std::nullopt);
    EXPECT_FALSE(key.Open(kTestKey));
}

TEST_F(RegistryTest, ParentKeysOfAKeyExist) {
    Set("Register", platform::kRegSz, Units(u"46000"));
    RegistryKey key;
    EXPECT_TRUE(key.Open("HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient-tests"));
    RegistryValue value;
    EXPECT_FALSE(key.QueryValue("Register", &value)) << "a value of the subkey";
    EXPECT_TRUE(key.Open("HKEY_LOCAL_MACHINE"));
    // A key name's beginning is no key, nor is a key below the last.
    EXPECT_FALSE(key.Open("HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient-te"));
    EXPECT_FALSE(key.Open(kTestKey + "\\Deeper"));
    EXPECT_FALSE(key.IsOpen());
}

TEST(RegistryNames, KeyAndValueNamesMatchWithoutRegardToCase) {
    RegistryFixture stored("HKEY_LOCAL_MACHINE\\software\\QORCLIENT-TESTS\\registrytest");
    ASSERT_TRUE(stored.valid());
    ASSERT_TRUE(stored.Set("rEgIsTeR", platform::kRegSz, Units(u"46001")));
    EXPECT_EQ(ReadRegistryText(kTestKey, "Register"), "46001");
    EXPECT_EQ(ReadRegistryText(kTestKey, "REGISTER"), "46001");
    EXPECT_EQ(
        ReadRegistryText("hkey_local_machine\\SOFTWARE\\qorclient-tests\\REGISTRYTEST", "register"),
        "46001");
}

TEST_F(RegistryTest, RootThatIsNoRootKeyOpensNothing) {
    Set("Register", platform::kRegSz, Units(u"46000"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(kTestKey));  // control: the key itself opens
    EXPECT_FALSE(key.Open("HKEY_NOWHERE\\SOFTWARE"));
    EXPECT_FALSE(key.IsOpen()) << "a failed open leaves the key closed";
    for (const std::string& path :
         {std::string("HKEY_NOWHERE\\SOFTWARE\\qorclient-tests\\RegistryTest"),
          std::string("HKLM\\SOFTWARE\\qorclient-tests\\RegistryTest"),
          std::string("SOFTWARE\\qorclient-tests\\RegistryTest"),
          std::string("\\SOFTWARE\\qorclient-tests\\RegistryTest"), std::string("HKEY_NOWHERE"),
          std::string()}) {
        EXPECT_FALSE(key.Open(path)) << path;
        EXPECT_EQ(ReadRegistryText(path, "Register"), std::nullopt) << path;
    }
}

TEST_F(RegistryTest, EachOpenReadsTheValueAsItIsNow) {
    Set("Register", platform::kRegSz, Units(u"46000"));
    EXPECT_EQ(ReadRegistryText(kTestKey, "Register"), "46000");
    Set("Register", platform::kRegSz, Units(u"47000"));
    EXPECT_EQ(ReadRegistryText(kTestKey, "Register"), "47000");
    // A longer value, then a shorter one of another type, through one key
    // opened anew.
    RegistryKey key;
    RegistryValue value;
    Set("Register", platform::kRegBinary, Bytes(300, 0x5A));
    ASSERT_TRUE(key.Open(kTestKey));
    ASSERT_TRUE(key.QueryValue("Register", &value));
    EXPECT_EQ(value.type, platform::kRegBinary);
    EXPECT_EQ(value.data, Bytes(300, 0x5A));
    Set("Register", platform::kRegDword, {1, 0, 0, 0});
    ASSERT_TRUE(key.Open(kTestKey));
    ASSERT_TRUE(key.QueryValue("Register", &value));
    EXPECT_EQ(value.type, platform::kRegDword);
    EXPECT_EQ(value.data, (Bytes{1, 0, 0, 0}));
}

#if defined(_WIN32)
// Windows' own: a 64-bit system keeps a 32-bit view of the registry beside
// the 64-bit one, and no view is asked for, so each program reads its own.

constexpr const wchar_t* kViewSubkey = L"SOFTWARE\\qorclient-tests\\RegistryView";

// The key with a text value "View" in one view, removed again.
class ViewKey {
public:
    ViewKey(REGSAM view, const std::wstring& text) : view_(view) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kViewSubkey, 0, nullptr, 0, KEY_SET_VALUE | view,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        stored_ =
            RegSetValueExW(key, L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~ViewKey() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kViewSubkey, view_, 0); }
    ViewKey(const ViewKey&) = delete;
    ViewKey& operator=(const ViewKey&) = delete;

    bool stored() const { return stored_; }

private:
    REGSAM view_;
    bool stored_ = false;
};

TEST(RegistryView, AProgramReadsTheViewOfItsWordSize) {
    ViewKey view32(KEY_WOW64_32KEY, L"32");
    ViewKey view64(KEY_WOW64_64KEY, L"64");
    ASSERT_TRUE(view32.stored());
    ASSERT_TRUE(view64.stored());
    const std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient-tests\\RegistryView";
    const std::string own = sizeof(void*) == 8 ? "64" : "32";
    EXPECT_EQ(ReadRegistryText(path, "View"), own);
}
#endif

}  // namespace
