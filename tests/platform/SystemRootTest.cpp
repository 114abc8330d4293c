#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemRoot.h"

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

namespace {

const char* kVariable = "QORCLIENT_SYSTEM_ROOT";

// Sets the variable (or removes it) for one test and puts it back after.
class RootVariable {
public:
    explicit RootVariable(const std::optional<std::string>& value) {
        const char* old = ::getenv(kVariable);
        if (old != nullptr) previous_ = old;
        if (value) {
            ::setenv(kVariable, value->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }
    ~RootVariable() {
        if (previous_) {
            ::setenv(kVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }
    RootVariable(const RootVariable&) = delete;
    RootVariable& operator=(const RootVariable&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(SystemRoot, OnlyAnAbsoluteRootMovesIt) {
    struct Case {
        std::optional<std::string> variable;
        std::string root;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "/"},
        {"", "/"},
        {"/srv/qorclient-test", "/srv/qorclient-test/"},
        {"/srv/qorclient-test/", "/srv/qorclient-test/"},
        {"/", "/"},
        // Relative roots would follow the host's working folder.
        {"srv/qorclient-test", "/"},
        {"./root", "/"},
        {"../root", "/"},
        {".", "/"},
        {" /srv", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        RootVariable variable(c.variable);
        EXPECT_EQ(platform::SystemRoot(), c.root);
        EXPECT_EQ(platform::SystemPath("etc/qorclient/seal.key"),
                  c.root + "etc/qorclient/seal.key");
    }
}

// A privileged host must not take its stores, key and hive from whoever
// started it: the root is looked up through secure_getenv, which answers
// nothing in such a process.
TEST(SystemRoot, PrivilegedProcessKeepsTheDefaultRoot) {
    RootVariable variable(std::string("/tmp/chosen-by-the-caller"));
    const int lookups = secureLookups;
    EXPECT_EQ(platform::SystemRoot(), "/tmp/chosen-by-the-caller/");
    EXPECT_GT(secureLookups, lookups) << "the root was not looked up with secure_getenv";
    privilegedProcess = true;
    const std::string root = platform::SystemRoot();
    privilegedProcess = false;
    EXPECT_EQ(root, "/");
}

}  // namespace
