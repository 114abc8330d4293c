// The Windows backends of what has no Windows facility of its own: the system
// root and the paths below it, the mapped file, the judging of the sealing
// settings file's security descriptor and the key file itself, and the name
// of a store's place.
#include <windows.h>
// After windows.h, whose types they use.
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <sodium.h>

#include <optional>
#include <string>

#include "platform/SealSettings.h"
#include "platform/SystemRoot.h"
#include "platform/win32/FileSecurity.h"
#include "verifier/SystemStores.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        char old[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableA(name, old, MAX_PATH);
        if (length > 0 && length < MAX_PATH) old_ = std::string(old, length);
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string CommonDataFolder() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

TEST(Win32SystemRoot, TheVariableCountsOnlyAsAnAbsoluteWindowsPath) {
    const std::string fallback = CommonDataFolder() + "\\qorclient\\";
    // Wine's %ProgramData%, as Windows' own.
    EXPECT_EQ(fallback, "C:\\ProgramData\\qorclient\\");
    struct Case {
        const char* value;  // null: not set
        std::string root;
    };
    const Case cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"C:\\roots\\one", "C:\\roots\\one\\"},
        {"Z:\\tmp\\root\\", "Z:\\tmp\\root\\"},
        {"c:/forward/slashes", "c:/forward/slashes\\"},
        {"\\\\server\\share\\root", "\\\\server\\share\\root\\"},
        {"roots\\one", fallback},  // relative: would follow the working folder
        {"C:roots", fallback},     // relative to drive C's working folder
        {"\\rooted", fallback},    // the current drive's
        {"/tmp/root", fallback},   // a POSIX path means nothing here
    };
    for (const Case& c : cases) {
        ScopedVariable variable("QORCLIENT_SYSTEM_ROOT", c.value);
        EXPECT_EQ(platform::SystemRoot(), c.root) << (c.value ? c.value : "(unset)");
    }
}

TEST(Win32SystemRoot, PathsBelowItUseBackslashes) {
    ScopedVariable variable("QORCLIENT_SYSTEM_ROOT", "C:\\roots\\one");
    EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"),
              "C:\\roots\\one\\etc\\qorclient\\seal.key");
    ScopedVariable unset("QORCLIENT_SYSTEM_ROOT", nullptr);
    EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"),
              CommonDataFolder() + "\\qorclient\\etc\\qorclient\\seal.key");
}

struct LocalDescriptor {
    explicit LocalDescriptor(const std::string& sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr);
    }
    ~LocalDescriptor() { LocalFree(descriptor); }
    LocalDescriptor(const LocalDescriptor&) = delete;
    LocalDescriptor& operator=(const LocalDescriptor&) = delete;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};

// The owner of every case but one: an ordinary account.
const std::string kOwner = "S-1-5-21-1-2-3-1000";
const std::string kOther = "S-1-5-21-1-2-3-1001";

TEST(Win32SecretFile, TheDescriptorDecidesWhoMayReadAndWriteTheKey) {
    struct Case {
        const char* what;
        std::string entries;  // the access list's entries in SDDL
        std::string refusal;
    };
    const std::string owner = "(A;;FA;;;" + kOwner + ")";
    const Case cases[] = {
        {"owner, SYSTEM, Administrators", owner + "(A;;FA;;;SY)(A;;FA;;;BA)", ""},
        {"owner reads only", "(A;;FR;;;" + kOwner + ")", ""},
        {"OWNER RIGHTS writes", "(A;;FA;;;S-1-3-4)", ""},
        {"another account reads", owner + "(A;;FR;;;" + kOther + ")", ""},
        {"Users may change attributes only", owner + "(A;;0x100;;;BU)", ""},
        {"Users may read its attributes and descriptor", owner + "(A;;0x20080;;;BU)", ""},
        {"no entry at all", "", ""},
        {"denying Everyone", owner + "(D;;FA;;;WD)", ""},
        {"inherited by children only", owner + "(A;OICIIO;FA;;;WD)", ""},
        {"Everyone reads", owner + "(A;;FR;;;WD)", "readable by Everyone"},
        {"Users read", owner + "(A;;FR;;;BU)", "readable by Users"},
        {"Authenticated Users read (generic)", owner + "(A;;GR;;;AU)",
         "readable by Authenticated Users"},
        {"Interactive reads data", owner + "(A;;0x1;;;IU)", "readable by Interactive"},
        {"Guests read", owner + "(A;;FR;;;BG)", "readable by Guests"},
        {"Anonymous Logon reads", owner + "(A;;FR;;;AN)", "readable by Anonymous Logon"},
        {"Users write", owner + "(A;;FW;;;BU)", "writable by Users"},
        {"Everyone has all (generic)", owner + "(A;;GA;;;WD)", "writable by Everyone"},
        {"another account appends", owner + "(A;;0x4;;;" + kOther + ")", "writable by " + kOther},
        {"another account rewrites the list", owner + "(A;;WD;;;" + kOther + ")",
         "writable by " + kOther},
        {"another account takes ownership", owner + "(A;;WO;;;" + kOther + ")",
         "writable by " + kOther},
        {"Users delete", owner + "(A;;SD;;;BU)", "writable by Users"},
        {"a callback entry is an entry", owner + "(XA;;FW;;;BU;(WIN://SYSAPPID))",
         "writable by Users"},
    };
    for (const Case& c : cases) {
        LocalDescriptor sd("O:" + kOwner + "D:P" + c.entries);
        if (sd.descriptor == nullptr && c.entries.find("XA;") != std::string::npos) {
            continue;  // a system that cannot write callback entries in SDDL
        }
        ASSERT_NE(sd.descriptor, nullptr) << c.what;
        EXPECT_EQ(platform::SecretFileRefusal(sd.descriptor), c.refusal) << c.what;
    }
}

TEST(Win32SecretFile, OwnerAndListThemselves) {
    LocalDescriptor ownedByEveryone("O:WDD:P(A;;FA;;;WD)");
    ASSERT_NE(ownedByEveryone.descriptor, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(ownedByEveryone.descriptor), "is owned by Everyone");
    LocalDescriptor ownedByUsers("O:BUD:P");
    ASSERT_NE(ownedByUsers.descriptor, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(ownedByUsers.descriptor), "is owned by Users");

    // A null access list grants everyone everything.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    LocalDescriptor owner("O:" + kOwner);
    ASSERT_NE(owner.descriptor, nullptr);
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(owner.descriptor, &sid, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, sid, FALSE));
    EXPECT_EQ(platform::SecretFileRefusal(&open),
              "has no access list: everyone may read and write it");
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_EQ(platform::SecretFileRefusal(&open),
              "has no access list: everyone may read and write it");
    SECURITY_DESCRIPTOR ownerless{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&ownerless, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_EQ(platform::SecretFileRefusal(&ownerless), "has no owner");
}

// What the library writes for a new key file passes its own judging.
TEST(Win32SecretFile, ANewKeyFilesDescriptorIsASecrets) {
    PSECURITY_DESCRIPTOR made = platform::MakeSecretFileDescriptor();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(made), "");
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        made, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string list(text);
    LocalFree(text);
    EXPECT_EQ(list.rfind("D:P", 0), 0u) << list << ": nothing inherited";
    LocalFree(made);
}

// A system root of the test's own in the temporary folder, with the key's
// folder below it, removed at the end.
class KeyRoot {
public:
    KeyRoot() : variable_("QORCLIENT_SYSTEM_ROOT", Root().c_str()) {
        CreateDirectoryA(Root().c_str(), nullptr);
        CreateDirectoryA((Root() + "\\etc").c_str(), nullptr);
        CreateDirectoryA((Root() + "\\etc\\qorclient").c_str(), nullptr);
    }
    ~KeyRoot() {
        // A list without the owner's write right makes the file read-only.
        SetFileAttributesA(platform::SealSettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(platform::SealSettingsPath().c_str());
        RemoveDirectoryA(platform::SealSettingsPath().c_str());
        RemoveDirectoryA((Root() + "\\etc\\qorclient").c_str());
        RemoveDirectoryA((Root() + "\\etc").c_str());
        RemoveDirectoryA(Root().c_str());
    }
    KeyRoot(const KeyRoot&) = delete;
    KeyRoot& operator=(const KeyRoot&) = delete;
    static std::string Root() {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        return std::string(folder) + "qor-key-root";
    }

private:
    ScopedVariable variable_;
};

platform::SealSettings RandomSettings() {
    if (sodium_init() < 0) return {};
    platform::SealSettings settings;
    randombytes_buf(settings.key.data(), settings.key.size());
    randombytes_buf(settings.nonce.data(), settings.nonce.size());
    return settings;
}

TEST(Win32SealSettings, AStoredKeyIsJudgedASecretAndReadBack) {
    KeyRoot root;
    const platform::SealSettings stored = RandomSettings();
    std::string why;
    ASSERT_TRUE(platform::StoreSealSettings(stored, platform::SealSettingsPath(), &why)) << why;
    platform::SealSettings loaded;
    ASSERT_TRUE(platform::LoadSealSettings(&loaded, &why)) << why;
    EXPECT_EQ(loaded.key, stored.key);
    EXPECT_EQ(loaded.nonce, stored.nonce);
}

// The file as the system describes it: here Wine, which shows a readable
// "other" as Everyone's read right.
TEST(Win32SealSettings, AKeyEveryoneMayReadIsRefused) {
    KeyRoot root;
    std::string why;
    ASSERT_TRUE(platform::StoreSealSettings(RandomSettings(), platform::SealSettingsPath(), &why));
    LocalDescriptor open("D:P(A;;FA;;;SY)(A;;FR;;;WD)");
    ASSERT_NE(open.descriptor, nullptr);
    ASSERT_TRUE(SetFileSecurityA(platform::SealSettingsPath().c_str(), DACL_SECURITY_INFORMATION,
                                 open.descriptor));
    platform::SealSettings loaded;
    EXPECT_FALSE(platform::LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, platform::SealSettingsPath() + " readable by Everyone");
}

TEST(Win32SealSettings, WhatIsNoSmallRegularFileIsRefused) {
    KeyRoot root;
    platform::SealSettings loaded;
    std::string why;
    EXPECT_FALSE(platform::LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, platform::SealSettingsPath() + " is missing");

    ASSERT_TRUE(CreateDirectoryA(platform::SealSettingsPath().c_str(), nullptr));
    EXPECT_FALSE(platform::LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, platform::SealSettingsPath() + " is not a regular file");
    RemoveDirectoryA(platform::SealSettingsPath().c_str());

    ASSERT_TRUE(platform::StoreSealSettings(RandomSettings(), platform::SealSettingsPath(), &why));
    HANDLE file = CreateFileA(platform::SealSettingsPath().c_str(), FILE_APPEND_DATA, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string comment = "#" + std::string(platform::kSealSettingsLimit, ' ') + "\n";
    DWORD written = 0;
    WriteFile(file, comment.data(), static_cast<DWORD>(comment.size()), &written, nullptr);
    CloseHandle(file);
    EXPECT_FALSE(platform::LoadSealSettings(&loaded, &why));
    EXPECT_EQ(why, platform::SealSettingsPath() + " is larger than 4096 bytes");
}

// The stores CertOpenSystemStoreA opens: the current user's, in the registry.
TEST(Win32Stores, AStoresPlaceIsItsRegistryKey) {
    const verifier::SystemStores stores = verifier::SystemStores::Load();
    const std::string key = "HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\";
    EXPECT_EQ(stores.Folder("ROOT"), key + "ROOT");
    EXPECT_EQ(stores.Folder(verifier::SystemStores::kDisallowed), key + "Disallowed");
}

}  // namespace
