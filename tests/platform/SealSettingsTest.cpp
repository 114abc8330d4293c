#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SealSettings.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

using platform::LoadSealSettings;
using platform::ParseSealSettings;
using platform::SealSettings;
using platform::StoreSealSettings;

const std::string kSealFile = "etc/qorclient/seal.key";

SealSettings RandomSettings() {
    SealSettings settings;
    randombytes_buf(settings.key.data(), settings.key.size());
    randombytes_buf(settings.nonce.data(), settings.nonce.size());
    return settings;
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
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
        std::filesystem::create_directories(root_.Path("etc/qorclient"));
        settings_ = RandomSettings();
        keyHex_ = Hex(settings_.key);
        nonceHex_ = Hex(settings_.nonce);
    }

    // Writes the seal file with the given text and mode.
    void WriteSealFile(const std::string& text, mode_t mode = 0600) {
        ASSERT_TRUE(root_.WriteFile(kSealFile, text));
        ASSERT_EQ(::chmod(platform::SealSettingsPath().c_str(), mode), 0);
    }

    TemporaryFolder root_{true};
    SealSettings settings_;
    std::string keyHex_;
    std::string nonceHex_;
};

// The settings a process loads are those of the root it is given: a second
// root with other settings, and the variable moved to it, gives those.
TEST_F(SealSettingsTest, LoadReadsTheSettingsOfTheSystemRootInForce) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, platform::SealSettingsPath(), &why)) << why;
    SealSettings other = settings_;
    other.key[0] ^= 0xff;
    other.nonce[7] ^= 0x01;
    TemporaryFolder otherRoot;
    ASSERT_TRUE(otherRoot.valid());
    ASSERT_TRUE(otherRoot.WriteFile("etc/qorclient/.keep", ""));
    ASSERT_TRUE(StoreSealSettings(other, otherRoot.Path(kSealFile), &why)) << why;

    SealSettings loaded;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));
    ::setenv("QORCLIENT_SYSTEM_ROOT", otherRoot.path().c_str(), 1);
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, other));
    ::setenv("QORCLIENT_SYSTEM_ROOT", root_.path().c_str(), 1);
}

TEST_F(SealSettingsTest, StoreThenLoadGivesTheSameSettings) {
    std::string why;
    ASSERT_TRUE(StoreSealSettings(settings_, platform::SealSettingsPath(), &why)) << why;
    struct stat info;
    ASSERT_EQ(::stat(platform::SealSettingsPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    SealSettings loaded;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, settings_));

    // Replacing the file leaves only the file: no temporary beside it.
    SealSettings second = RandomSettings();
    ASSERT_TRUE(StoreSealSettings(second, platform::SealSettingsPath(), &why)) << why;
    ASSERT_TRUE(LoadSealSettings(&loaded, &why)) << why;
    EXPECT_TRUE(SameSettings(loaded, second));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.Path("etc/qorclient"))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"seal.key"});
}

TEST_F(SealSettingsTest, StoreIntoAMissingFolderFails) {
    std::string why;
    EXPECT_FALSE(StoreSealSettings(settings_, root_.Path("no/such/seal.key"), &why));
    ExpectOneLineReason(why);
}

TEST_F(SealSettingsTest, MissingFileIsRefused) {
    SealSettings loaded;
    std::string why;
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));
    ExpectOneLineReason(why);
}

TEST_F(SealSettingsTest, PathThatIsNotARegularFileIsRefused) {
    std::string why;
    SealSettings loaded;
    ASSERT_EQ(::mkfifo(platform::SealSettingsPath().c_str(), 0600), 0);
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));  // and does not wait for a writer
    ExpectOneLineReason(why);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    std::filesystem::remove(platform::SealSettingsPath());
    std::filesystem::create_directory(platform::SealSettingsPath());
    why.clear();
    EXPECT_FALSE(LoadSealSettings(&loaded, &why));
    ExpectOneLineReason(why);
}

// Others may neither read nor write it; its group may read it (the hosts' group)
// but not write it, or a group member could choose the key.
TEST_F(SealSettingsTest, RefusesAFileOpenToOthersOrWritableByItsGroup) {
    const std::string text = "key=" + keyHex_ + "\nnonce=" + nonceHex_ + "\n";
    struct ModeCase {
        mode_t mode;
        bool accepted;
    };
    for (ModeCase c :
         {ModeCase{0600, true}, ModeCase{0400, true}, ModeCase{0640, true}, ModeCase{0440, true},
          ModeCase{0610, true}, ModeCase{0660, false}, ModeCase{0620, false}, ModeCase{0670, false},
          ModeCase{0601, true}, ModeCase{0604, false}, ModeCase{0602, false}, ModeCase{0606, false},
          ModeCase{0644, false}, ModeCase{0666, false}}) {
        WriteSealFile(text, c.mode);
        SealSettings loaded;
        std::string why;
        EXPECT_EQ(LoadSealSettings(&loaded, &why), c.accepted) << std::oct << c.mode;
        if (c.accepted) {
            EXPECT_TRUE(SameSettings(loaded, settings_));
        } else {
            ExpectOneLineReason(why);
        }
    }
}

// The size is judged before anything is read: a huge file costs nothing.
TEST_F(SealSettingsTest, RefusesAFileOverTheSizeLimitUnread) {
    const std::string text = "key=" + keyHex_ + "\nnonce=" + nonceHex_ + "\n";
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
            ASSERT_EQ(::truncate(platform::SealSettingsPath().c_str(), static_cast<off_t>(c.size)),
                      0);
        }
        SealSettings loaded;
        std::string why;
        EXPECT_EQ(LoadSealSettings(&loaded, &why), c.accepted) << why;
        if (c.accepted) {
            EXPECT_TRUE(SameSettings(loaded, settings_));
            continue;
        }
        ExpectOneLineReason(why);
        EXPECT_NE(why.find("larger than 4096 bytes"), std::string::npos) << why;
    }
}

TEST_F(SealSettingsTest, AcceptsCommentsBlankLinesAnyOrderAndCase) {
    std::string upperKey = keyHex_;
    for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
    for (const auto& [name, text] : cases) {
        SealSettings untouched;
        untouched.key.fill(0xA5);
        untouched.nonce.fill(0x5A);
        SealSettings parsed = untouched;
        std::string why;
        EXPECT_FALSE(ParseSealSettings(text, &parsed, &why)) << name;
        ExpectOneLineReason(why);
        EXPECT_TRUE(SameSettings(parsed, untouched)) << name;
        // The reason never repeats the secret.
        EXPECT_EQ(why.find(keyHex_.substr(0, 16)), std::string::npos) << name << ": " << why;
        EXPECT_EQ(why.find(nonceHex_.substr(0, 8)), std::string::npos) << name << ": " << why;

        WriteSealFile(text);
        why.clear();
        EXPECT_FALSE(LoadSealSettings(&parsed, &why)) << name;
        ExpectOneLineReason(why);
    }
}

}  // namespace
