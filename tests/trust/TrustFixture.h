#pragma once
// Signed module fixtures and certificate stores for tests of the trust check.
// Any test target in tests/trust/ or tests/verifier/ can include this header:
// the folder's CMakeLists.txt defines where the fixture script and its output live.
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/ScopedTimeZone.h"

#if !defined(QORCLIENT_TRUST_FIXTURE_SCRIPT) || !defined(QORCLIENT_TRUST_FIXTURE_DIR)
#error "tests/trust/CMakeLists.txt defines the trust fixture locations"
#endif

namespace trust_fixture {

// Runs tests/fixtures/make-signed-fixtures.sh once per process; the script
// itself skips the work when its output is complete.
inline const std::string& FixtureRoot() {
    static const std::string root = [] {
        const std::string dir = QORCLIENT_TRUST_FIXTURE_DIR;
        const std::string command =
            std::string("sh '") + QORCLIENT_TRUST_FIXTURE_SCRIPT + "' '" + dir + "'";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("make-signed-fixtures.sh failed");
        }
        return dir;
    }();
    return root;
}

// A module file made by the script: unsigned.dll, sha256.dll, nested.dll...
inline std::string ModuleFile(const std::string& name) { return FixtureRoot() + "/files/" + name; }
// A PKI file: root.pem, intermediate.pem, publisher.pem, tsa.key...
inline std::string PkiFile(const std::string& name) { return FixtureRoot() + "/pki/" + name; }

// A temporary system root holding the certificate stores (CA, ROOT, SPC, MY,
// Disallowed). QORCLIENT_SYSTEM_ROOT points at it while it lives.
class StoreRoot {
public:
    // Standard: the test root in ROOT and the code-signing intermediate in CA.
    enum class Stores { Empty, Standard };

    explicit StoreRoot(Stores stores = Stores::Standard) {
        char pattern[] = "/tmp/qor-trust-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        for (const char* store : {"CA", "ROOT", "SPC", "MY", "Disallowed"}) {
            std::filesystem::create_directories(StoreFolder(store));
        }
        const char* previous = getenv("QORCLIENT_SYSTEM_ROOT");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_) previous_ = previous;
        setenv("QORCLIENT_SYSTEM_ROOT", path_.c_str(), 1);
        if (stores == Stores::Standard) {
            Add("ROOT", "root.pem");
            Add("CA", "intermediate.pem");
        }
    }
    ~StoreRoot() {
        if (hadPrevious_) {
            setenv("QORCLIENT_SYSTEM_ROOT", previous_.c_str(), 1);
        } else {
            unsetenv("QORCLIENT_SYSTEM_ROOT");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StoreRoot(const StoreRoot&) = delete;
    StoreRoot& operator=(const StoreRoot&) = delete;

    // Copies a PKI file (PEM or DER) into a store; the file name decides the
    // enumeration order and defaults to the PKI file's name.
    void Add(const std::string& store, const std::string& pkiName,
             const std::string& fileName = std::string()) {
        const std::string target = StoreFolder(store) + (fileName.empty() ? pkiName : fileName);
        std::filesystem::copy_file(PkiFile(pkiName), target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void Remove(const std::string& store, const std::string& fileName) {
        std::filesystem::remove(StoreFolder(store) + fileName);
    }
    std::string StoreFolder(const std::string& store) const {
        return path_ + "/etc/qorclient/certstores/" + store + "/";
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

using ::ScopedTimeZone;

// Eight hours east of UTC, without daylight saving time.
constexpr const char* kTestTimeZone = "CST-8";

}  // namespace trust_fixture
