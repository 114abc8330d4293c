// The system root and the paths below it, on either backend (the Windows
// build runs this file under Wine: win32_system_root_test).
#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlobj.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemRoot.h"
#include "tests/platform/ScopedVariable.h"

#if !defined(_WIN32)
namespace {

// While set, this program's secure_getenv answers as it does in a process
// started from a setuid, setgid or file-capability executable: nothing.
std::atomic<bool> privilegedProcess{false};
std::atomic<int> secureLookups{0};

}  // namespace

// Takes the place of the C library's for the code linked into this program.
extern "C" char* secure_getenv(const char* name) {
    using SecureGetenvFn = char* (*)(const char*);
    static const auto next = reinterpret_cast<SecureGetenvFn>(dlsym(RTLD_NEXT, "secure_getenv"));
    ++secureLookups;
    if (privilegedProcess) return nullptr;
    return next(name);
}
#endif

namespace {

const char* kVariable = "QORCLIENT_SYSTEM_ROOT";
const char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

#if defined(_WIN32)
// The common application data folder as the shell names it, not as the
// backend finds it.
std::string DefaultRoot() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\qorclient\\";
}
#else
std::string DefaultRoot() { return "/"; }
#endif

// The seal key's place below `root`, written with the system's separator.
std::string KeyPathBelow(const std::string& root) {
    return root + "etc" + kSeparator + "qorclient" + kSeparator + "seal.key";
}

// An absolute folder of this system, without a separator at its end.
std::string AbsoluteFolder() {
    std::string folder = std::filesystem::temp_directory_path().string();
    while (folder.size() > 1 && (folder.back() == kSeparator || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

TEST(SystemRoot, OnlyAnAbsoluteRootMovesIt) {
    struct Case {
        std::optional<std::string> variable;
        std::string root;
    };
    const std::string absolute = AbsoluteFolder();
    const std::string fallback = DefaultRoot();
    const std::vector<Case> cases = {
        {std::nullopt, fallback},
        {"", fallback},
        {absolute, absolute + kSeparator},
        {absolute + kSeparator, absolute + kSeparator},
        // Relative roots would follow the host's working folder.
        {"roots/one", fallback},
        {"roots\\one", fallback},
        {".", fallback},
        {"./root", fallback},
        {"../root", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        ScopedVariable variable(kVariable, c.variable);
        EXPECT_EQ(platform::SystemRoot(), c.root);
        EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"), KeyPathBelow(c.root));
    }
}

#if defined(_WIN32)
// Drive and UNC forms and the common data folder are Windows' own.

TEST(SystemRoot, TheVariableCountsOnlyAsAnAbsoluteWindowsPath) {
    const std::string fallback = DefaultRoot();
    struct Case {
        std::string variable;
        std::string root;
        std::string keyPath;
    };
    const Case cases[] = {
        {"c:/forward/slashes", "c:/forward/slashes\\",
         "c:\\forward\\slashes\\etc\\qorclient\\seal.key"},
        {"C:\\roots\\one", "C:\\roots\\one\\", "C:\\roots\\one\\etc\\qorclient\\seal.key"},
        {"Z:\\tmp\\root\\", "Z:\\tmp\\root\\", "Z:\\tmp\\root\\etc\\qorclient\\seal.key"},
        {"\\\\server\\share\\root", "\\\\server\\share\\root\\",
         "\\\\server\\share\\root\\etc\\qorclient\\seal.key"},
        {"C:roots", fallback, KeyPathBelow(fallback)},      // relative to drive C's working folder
        {"\\rooted", fallback, KeyPathBelow(fallback)},     // the current drive's
        {"/tmp/root", fallback, KeyPathBelow(fallback)},    // a POSIX path means nothing here
        {"\\\\", fallback, KeyPathBelow(fallback)},         // no server
        {"\\\\\\share", fallback, KeyPathBelow(fallback)},  // nor here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        ScopedVariable variable(kVariable, c.variable);
        EXPECT_EQ(platform::SystemRoot(), c.root);
        EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"), c.keyPath);
    }
}

// %ProgramData% as Windows sets it; without it (or with a relative one) the
// folder of that name on the system's drive.
TEST(SystemRoot, TheDefaultIsTheCommonDataFolder) {
    // Wine's, as Windows' own.
    EXPECT_EQ(DefaultRoot(), "C:\\ProgramData\\qorclient\\");
    ScopedVariable variable(kVariable, std::nullopt);
    for (const std::optional<std::string>& programData :
         {std::optional<std::string>(), std::optional<std::string>("ProgramData")}) {
        SCOPED_TRACE(programData.value_or("(unset)"));
        ScopedVariable common("ProgramData", programData);
        EXPECT_EQ(platform::SystemRoot(), "C:\\ProgramData\\qorclient\\");
    }
}

#else
// "/" as the root, secure_getenv and the ignored setting are POSIX's own.

TEST(SystemRoot, TheVariableCountsOnlyAsAnAbsolutePosixPath) {
    struct Case {
        std::string variable;
        std::string root;
    };
    const Case cases[] = {
        {"/", "/"}, {" /srv", "/"}, {"C:\\roots", "/"},  // a Windows path means nothing here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        ScopedVariable variable(kVariable, c.variable);
        EXPECT_EQ(platform::SystemRoot(), c.root);
        EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"),
                  c.root + "etc/qorclient/seal.key");
    }
}

// A privileged host must not take its stores, key and hive from whoever
// started it: the root is looked up through secure_getenv, which answers
// nothing in such a process.
TEST(SystemRoot, PrivilegedProcessKeepsTheDefaultRoot) {
    ScopedVariable variable(kVariable, std::string("/tmp/chosen-by-the-caller"));
    const int lookups = secureLookups;
    EXPECT_EQ(platform::SystemRoot(), "/tmp/chosen-by-the-caller/");
    EXPECT_GT(secureLookups, lookups) << "the root was not looked up with secure_getenv";
    privilegedProcess = true;
    const std::string root = platform::SystemRoot();
    privilegedProcess = false;
    EXPECT_EQ(root, "/");
}

// A setting that is given but does not count is named; one that counts, or
// none, is not.
TEST(SystemRoot, IgnoredSettingIsTheOneThatDoesNotCount) {
    struct Case {
        std::optional<std::string> variable;
        bool privileged;
        std::optional<std::string> ignored;
    };
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},
        {std::string("/srv/root"), false, std::nullopt},
        {std::string(""), false, std::string("")},
        {std::string("srv/root"), false, std::string("srv/root")},
        {std::string(" /srv"), false, std::string(" /srv")},
        {std::string("/srv/root"), true, std::string("/srv/root")},
        {std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)") + (c.privileged ? " (privileged)" : ""));
        ScopedVariable variable(kVariable, c.variable);
        privilegedProcess = c.privileged;
        const std::optional<std::string> ignored = platform::IgnoredSystemRootSetting();
        privilegedProcess = false;
        EXPECT_EQ(ignored, c.ignored);
    }
}
#endif

}  // namespace
