// What only Windows has: the judging of a secret file's security descriptor,
// and the name of a store's place. The system root's and the sealing
// settings' tests are tests/platform's own, built here too
// (win32_system_root_test, win32_seal_settings_test).
#include <windows.h>
// After windows.h, whose types they use.
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "platform/win32/FileSecurity.h"
#include "tests/win32/LocalDescriptor.h"
#include "verifier/SystemStores.h"

namespace {

// The owner of every case but one: an ordinary account.
const std::string kOwner = "S-1-5-21-1-2-3-1000";
// Differs from kOwner in the last number only: an ordinary account that does not own the file.
const std::string kOther = "S-1-5-21-1-2-3-1001";

// Reading is refused for broad groups only, writing for other ordinary accounts too: kOther may
// have FR, but appending, deleting or changing the list or owner counts as writing. Where an entry
// grants both, as GA to Everyone, the refusal names the writing.
TEST(Win32SecretFile, TheDescriptorDecidesWhoMayReadAndWriteTheKey) {
    struct Case {
        const char* what;
        std::string entries;  // the access list's entries in SDDL
        // The exact text expected, empty when the descriptor is acceptable.
        std::string refusal;
    };
    // Put before most entries, so that the entry after it is what decides the case.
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
        // P protects the list from inheritance. With no entries the text ends in "D:P", a list
        // that is present but empty and grants nobody access, unlike the missing list tested
        // below.
        LocalDescriptor sd("O:" + kOwner + "D:P" + c.entries);
        // Has to come before the assertion, which would end the whole test and skip the remaining
        // cases. Any other text that does not parse still fails there.
        if (sd.descriptor == nullptr && c.entries.find("XA;") != std::string::npos) {
            continue;  // a system that cannot write callback entries in SDDL
        }
        ASSERT_NE(sd.descriptor, nullptr) << c.what;
        EXPECT_EQ(platform::SecretFileRefusal(sd.descriptor), c.refusal) << c.what;
    }
}

// The owner is judged before the list: the first descriptor also grants Everyone full access, yet
// the refusal is about ownership. The second has an empty list and is refused for its owner alone.
TEST(Win32SecretFile, OwnerAndListThemselves) {
    LocalDescriptor ownedByEveryone("O:WDD:P(A;;FA;;;WD)");
    ASSERT_NE(ownedByEveryone.descriptor, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(ownedByEveryone.descriptor), "is owned by Everyone");
    LocalDescriptor ownedByUsers("O:BUD:P");
    ASSERT_NE(ownedByUsers.descriptor, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(ownedByUsers.descriptor), "is owned by Users");

    // A null access list grants everyone everything.
    SECURITY_DESCRIPTOR open{};
    // Built by hand because the setters below work on an absolute descriptor, while the SDDL
    // conversion yields a self-relative one. It starts with neither owner nor list.
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    // Supplies only the owner's SID. The pointer fetched from it points into this descriptor, and
    // the setter stores it without copying, so owner must live as long as open is used.
    LocalDescriptor owner("O:" + kOwner);
    ASSERT_NE(owner.descriptor, nullptr);
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(owner.descriptor, &sid, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, sid, FALSE));
    // Here the list is absent altogether.
    EXPECT_EQ(platform::SecretFileRefusal(&open),
              "has no access list: everyone may read and write it");
    // Now the list is marked present but its pointer is null, which Windows treats as full access
    // too, so the answer must be the same.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_EQ(platform::SecretFileRefusal(&open),
              "has no access list: everyone may read and write it");
    SECURITY_DESCRIPTOR ownerless{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&ownerless, SECURITY_DESCRIPTOR_REVISION));
    // This descriptor has no list either, so the text also shows that the missing owner is
    // reported first.
    EXPECT_EQ(platform::SecretFileRefusal(&ownerless), "has no owner");
}

// What the library writes for a new key file passes its own judging.
TEST(Win32SecretFile, ANewKeyFilesDescriptorIsASecrets) {
    // The caller owns the result and releases it with LocalFree.
    PSECURITY_DESCRIPTOR made = platform::MakeSecretFileDescriptor();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(platform::SecretFileRefusal(made), "");
    char* text = nullptr;
    // Only the list is asked for, so the text begins with "D:" and not with an owner part.
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        made, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string list(text);
    LocalFree(text);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(list.rfind("D:P", 0), 0u) << list << ": nothing inherited";
    LocalFree(made);
}

// The stores CertOpenSystemStoreA opens: the current user's, in the registry.
TEST(Win32Stores, AStoresPlaceIsItsRegistryKey) {
    // On Windows, Folder gives a registry path: one fixed prefix followed by the store's name, for
    // ROOT and the disallowed store alike.
    const verifier::SystemStores stores = verifier::SystemStores::Load();
    const std::string key = "HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\";
    EXPECT_EQ(stores.Folder("ROOT"), key + "ROOT");
    EXPECT_EQ(stores.Folder(verifier::SystemStores::kDisallowed), key + "Disallowed");
}

}  // namespace
