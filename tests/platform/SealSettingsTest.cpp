// The sealing settings file, on either backend (the Windows build runs this
// file under Wine: win32_seal_settings_test).
#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/SealSettings.h"
#include "tests/platform/ScopedVariable.h"
#include "tests/platform/TemporaryFolder.h"
#if defined(_WIN32)
#include "platform/win32/FileSecurity.h"
#include "tests/win32/LocalDescriptor.h"
#endif

namespace {

using platform::LoadSealSettings;
using platform::ParseSealSettings;
using platform::SealSettings;
using platform::StoreSealSettings;

const std::string kSealFile = "etc/qorclient/seal.key";

// libsodium must be initialised before this is called, which SetUp does first.
SealSettings RandomSettings() {
    SealSettings settings;
    randombytes_buf(settings.key.data(), settings.key.size());
    randombytes_buf(settings.nonce.data(), settings.nonce.size());
    return settings;
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
    // sodium_bin2hex also writes a terminating zero, so two bytes need five characters. The zero
    // is then dropped from the string. The digits come out in lower case.
    std::string text(N * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

bool SameSettings(const SealSettings& a, const SealSettings& b) {
    return a.key == b.key && a.nonce == b.nonce;
}

// A reason is one line of text.
void ExpectOneLineReason(const std::string& why) {
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
}

class SealSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(root_.valid());
        std::error_code error;
        std::filesystem::create_directories(root_.Path("etc/qorclient"), error);
        ASSERT_FALSE(error) << error.message();
        path_ = platform::SealSettingsPath();
        ASSERT_EQ(path_, root_.Path(kSealFile));
        settings_ = RandomSettings();
        keyHex_ = Hex(settings_.key);
        nonceHex_ = Hex(settings_.nonce);
    }

    // Writes `text` as the key file. Settings stored first give the file its
    // safe mode (on Windows its access list); rewriting its bytes in place
    // keeps that.
    void WriteSealFile(const std::string& text) {
        std::string why;
        ASSERT_TRUE(StoreSealSettings(RandomSettings(), path_, &why)) << why;
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        ASSERT_TRUE(out) << path_;
    }

    std::string SettingsText() const { return "key=" + keyHex_ + "\nnonce=" + nonceHex_ + "\n"; }

    // What lies beside the key file.
    std::vector<std::string> KeyFolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_.Path("etc/qorclient"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TemporaryFolder root_{true};
    std::string path_;
    SealSettings settings_;
    std::string keyHex_;
    std::string nonceHex_;
};

// The settings a process loads are those of the root it is given: a second
// root with other settings, and the variable moved to it, gives those.
TEST_F(SealSettingsTest, LoadReadsTheSettingsOfTheSystemRootInForce) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, path_, &why)) << why;
    SealSettings other = settings_;
    other.key[0] ^= 0xff;
    other.nonce[7] ^= 0x01;
    TemporaryFolder otherRoot;
    ASSERT_TRUE(otherRoot.valid());
    std::error_code error;
    std::filesystem::create_directories(otherRoot.Path("etc/qorclient"), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(StoreSealSettings(other, otherRoot.Path(kSealFile), &why)) << why;

    SealSettings loaded;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));
    {
        ScopedVariable moved("QORCLIENT_SYSTEM_ROOT", otherRoot.path());
        ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
        EXPECT_TRUE(SameSettings(loaded, other));
    }
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));
}

TEST_F(SealSettingsTest, StoreThenLoadGivesTheSameSettings) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, path_, &why)) << why;
    SealSettings loaded;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));

    // Replacing the file leaves only the file: no temporary beside it.
    SealSettings second = RandomSettings();
    ASSERT_TRUE(StoreSealSettings(second, path_, &why)) << why;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, second));
    EXPECT_EQ(KeyFolderNames(), std::vector<std::string>{"seal.key"});
}

TEST_F(SealSettingsTest, StoreIntoAMissingFolderFails) {
    std::string why;
    EXPECT_FALSE(StoreSealSettings(settings_, root_.Path("no/such/seal.key"), &why));
    ExpectOneLineReason(why);
    EXPECT_FALSE(std::filesystem::exists(root_.Path("no")));
}

// A store that cannot put the file in place (a folder holds the path) fails
// and takes its temporary away with it.
TEST_F(SealSettingsTest, StoreThatCannotReplaceLeavesNoTemporary) {
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    std::string why;
    EXPECT_FALSE(StoreSealSettings(settings_, path_, &why));
    ExpectOneLineReason(why);
    EXPECT_EQ(KeyFolderNames(), std::vector<std::string>{"seal.key"});
    EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST_F(SealSettingsTest, MissingFileIsRefused) {
    SealSettings loaded;
    std::string why;
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, path_ + " is missing");
}

TEST_F(SealSettingsTest, AFolderAtThePathIsRefused) {
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    SealSettings loaded;
    std::string why;
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, path_ + " is not a regular file");
}

// The size is judged before anything is read: a huge file costs nothing.
TEST_F(SealSettingsTest, RefusesAFileOverTheSizeLimitUnread) {
    const std::string text = SettingsText();
    auto padded = [&text](size_t size) {
        std::string file = text;
        while (file.size() < size) {
            const size_t line = std::min<size_t>(size - file.size(), 100);
            file += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'c') + "\n";
        }
        return file;
    };
    struct SizeCase {
        uint64_t size;
        bool accepted;
    };
    const uint64_t limit = platform::kSealSettingsLimit;
    for (SizeCase c :
         {SizeCase{limit, true}, SizeCase{limit + 1, false}, SizeCase{uint64_t{2} << 30, false}}) {
        SCOPED_TRACE(c.size);
        if (c.size <= limit + 1) {
            WriteSealFile(padded(c.size));
        } else {
            // Sparse: the settings followed by 2 GiB of nothing.
            WriteSealFile(text);
            std::error_code error;
            std::filesystem::resize_file(path_, c.size, error);
            ASSERT_FALSE(error) << error.message();
        }
        ASSERT_EQ(std::filesystem::file_size(path_), c.size);
        SealSettings loaded;
        std::string why;
        EXPECT_EQ(LoadSealSettings(&loaded, &why), c.accepted) << why;
        if (c.accepted) {
            EXPECT_TRUE(SameSettings(loaded, settings_));
            continue;
        }
        EXPECT_EQ(why, path_ + " is larger than 4096 bytes");
    }
}

TEST_F(SealSettingsTest, AcceptsCommentsBlankLinesAnyOrderAndCase) {
    std::string upperKey = keyHex_;
    for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Covers both line endings, an empty line, a line with only a tab, blanks around an entry, an
    // indented comment, the nonce before the key, upper-case digits and a last line without a
    // newline.
    WriteSealFile("# sealing settings\r\n\r\n  nonce=" + nonceHex_ +
                  "  \r\n\t\n  # key next\nkey=" + upperKey);
    SealSettings loaded;
    std::string why;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));
}

TEST_F(SealSettingsTest, RefusesMalformedText) {
    const std::string key = "key=" + keyHex_ + "\n";
    const std::string nonce = "nonce=" + nonceHex_ + "\n";
    std::string nonHexKey = keyHex_;
    nonHexKey[10] = 'g';
    std::string nonHexNonce = nonceHex_;
    nonHexNonce[15] = ' ';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"only comments", "# key=" + keyHex_ + "\n# nonce=" + nonceHex_ + "\n"},
        {"no nonce", key},
        {"no key", nonce},
        {"short key", "key=" + keyHex_.substr(1) + "\n" + nonce},
        {"long key", "key=" + keyHex_ + "0\n" + nonce},
        {"non-hex key", "key=" + nonHexKey + "\n" + nonce},
        {"short nonce", key + "nonce=" + nonceHex_.substr(2) + "\n"},
        {"long nonce", key + "nonce=" + nonceHex_ + "00\n"},
        {"non-hex nonce", key + "nonce=" + nonHexNonce + "\n"},
        {"duplicate key", key + nonce + key},
        {"duplicate nonce", nonce + key + nonce},
        {"unknown line", key + nonce + "salt=00\n"},
        {"blank around =", "key = " + keyHex_ + "\n" + nonce},
        {"upper-case name", "KEY=" + keyHex_ + "\n" + nonce},
    };
    SealSettings untouched;
    untouched.key.fill(0xA5);
    untouched.nonce.fill(0x5A);
    // The reason never repeats the secret.
    auto expectReason = [this](const std::string& why) {
        ExpectOneLineReason(why);
        EXPECT_EQ(why.find(keyHex_.substr(0, 16)), std::string::npos) << why;
        EXPECT_EQ(why.find(nonceHex_.substr(0, 8)), std::string::npos) << why;
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        SealSettings parsed = untouched;
        std::string why;
        EXPECT_FALSE(ParseSealSettings(text, &parsed, &why));
        expectReason(why);
        EXPECT_TRUE(SameSettings(parsed, untouched));

        WriteSealFile(text);
        why.clear();
        EXPECT_FALSE(LoadSealSettings(&parsed, &why));
        expectReason(why);
        EXPECT_TRUE(SameSettings(parsed, untouched));
    }
}

#if defined(_WIN32)
// Security descriptors, who may read and write a file, are Windows' own.

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "";
    const std::string copy(text);
    LocalFree(text);
    return copy;
}

std::string ProcessUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool known =
        size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
    CloseHandle(token);
    return known ? SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : "";
}

// As mode 0600 elsewhere: the file, as the system reports it, is its
// creator's, and no one but the creator, SYSTEM and the Administrators holds
// any right to it.
TEST_F(SealSettingsTest, StoreWritesAnAccessListForItsCreatorAlone) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, path_, &why)) << why;
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(path_.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                    nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    EXPECT_EQ(platform::SecretFileRefusal(descriptor), "");
    const std::string user = ProcessUserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(SidText(owner), user);
    ASSERT_NE(list, nullptr) << "no access list: everyone may read and write it";
    const std::set<std::string> holders = {user, "S-1-5-18", "S-1-5-32-544"};
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(list, index, &entry));
        const BYTE type = static_cast<ACE_HEADER*>(entry)->AceType;
        if (type == ACCESS_DENIED_ACE_TYPE) continue;  // takes rights away only
        ASSERT_EQ(type, ACCESS_ALLOWED_ACE_TYPE) << "entry " << index;
        const std::string holder = SidText(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
        EXPECT_EQ(holders.count(holder), 1u) << "entry " << index << " grants " << holder;
    }
}

// The file as the system describes it: here Wine, which shows a readable
// "other" as Everyone's read right.
TEST_F(SealSettingsTest, AKeyEveryoneMayReadIsRefused) {
    WriteSealFile(SettingsText());
    LocalDescriptor open("D:P(A;;FA;;;SY)(A;;FR;;;WD)");
    ASSERT_NE(open.descriptor, nullptr);
    ASSERT_TRUE(SetFileSecurityA(path_.c_str(), DACL_SECURITY_INFORMATION, open.descriptor));
    SealSettings loaded;
    std::string why;
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, path_ + " readable by Everyone");
    // A list without the owner's write right makes the file read-only.
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A writer that has the file open may be halfway through a new key: the
// file is not read meanwhile.
TEST_F(SealSettingsTest, AKeyOpenForWritingIsRefused) {
    WriteSealFile(SettingsText());
    HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    SealSettings loaded;
    std::string why;
    const bool read = LoadSealSettings(&loaded, &why);
    CloseHandle(writer);
    EXPECT_FALSE(read);
    ExpectOneLineReason(why);
    EXPECT_EQ(why.rfind(path_, 0), 0u) << why;
    // Once the writer has gone, the file is read.
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));
}

#else
// File modes and FIFOs are POSIX's own.

TEST_F(SealSettingsTest, StoreWritesMode0600) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, path_, &why)) << why;
    struct stat info;
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SealSettingsTest, AFifoAtThePathIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    SealSettings loaded;
    std::string why;
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));  // and does not wait for a writer
    EXPECT_EQ(why, path_ + " is not a regular file");
}

// Others may neither read nor write it; its group may read it (the hosts' group)
// but not write it, or a group member could choose the key.
TEST_F(SealSettingsTest, RefusesAFileOpenToOthersOrWritableByItsGroup) {
    const std::string others = " is readable or writable by others";
    const std::string group = " is writable by its group";
    struct ModeCase {
        mode_t mode;
        std::string refusal;  // empty: accepted
    };
    const ModeCase cases[] = {
        {0600, ""},     {0400, ""},     {0640, ""},     {0440, ""},     {0610, ""},
        {0660, group},  {0620, group},  {0670, group},  {0601, ""},     {0604, others},
        {0602, others}, {0606, others}, {0644, others}, {0666, others},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        WriteSealFile(SettingsText());
        ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
        SealSettings loaded;
        std::string why;
        EXPECT_EQ(LoadSealSettings(&loaded, &why), c.refusal.empty()) << why;
        if (c.refusal.empty()) {
            EXPECT_TRUE(SameSettings(loaded, settings_));
        } else {
            EXPECT_EQ(why, path_ + c.refusal);
        }
    }
}
#endif

}  // namespace
