// The registry read from hive files in the registry export format, one per
// root key, under the system root.
#include "platform/Registry.h"

#include <map>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/SystemRoot.h"
#include "platform/posix/RegistryHive.h"
#include "platform/posix/WholeFile.h"

namespace platform {

struct RegistryKey::State {
    std::map<std::string, RegistryValue> values;  // keyed by lower-cased name
};

void RegistryKey::StateDelete::operator()(State* state) const { delete state; }

namespace {

// Root key names become part of a file name: letters, digits and '_' only.
bool IsSafeRootName(std::string_view root) {
    if (root.empty()) return false;
    for (char c : root) {
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

HiveReading::State StateOf(const WholeFileFailure& failure) {
    switch (failure.reason) {
        case WholeFileError::kNone:
            return HiveReading::State::Read;
        case WholeFileError::kMissing:
            return HiveReading::State::Missing;
        case WholeFileError::kTooLarge:
            return HiveReading::State::TooLarge;
        case WholeFileError::kNotRegular:
            return HiveReading::State::NotRegular;
        default:
            return HiveReading::State::Unreadable;
    }
}

}  // namespace

HiveReading ReadRegistryHive(const std::string& rootKey) {
    HiveReading reading;
    if (!IsSafeRootName(rootKey)) return reading;
    reading.path = SystemPath("etc/qorclient/registry/" + UpperAscii(rootKey) + ".reg");
    std::string bytes;
    WholeFileFailure failure;
    if (!ReadWholeFile(reading.path, kHiveFileLimit, 0, &bytes, &failure)) {
        reading.state = StateOf(failure);
        reading.error = failure.error;
        return reading;
    }
    reading.state = HiveReading::State::Read;
    reading.hive = ParseRegistryHive(bytes);
    return reading;
}

bool RegistryKey::Open(const std::string& path) {
    Close();
    size_t slash = path.find('\\');
    HiveReading reading = ReadRegistryHive(path.substr(0, slash));
    if (reading.state != HiveReading::State::Read) return false;
    RegistryHive& hive = reading.hive;
    const std::string key = LowerAscii(path);
    // The root key always exists.
    if (slash != std::string::npos && !HiveHasKey(hive, key)) return false;
    state_.reset(new State);
    auto found = hive.find(key);
    if (found != hive.end()) state_->values = std::move(found->second);
    return true;
}

bool RegistryKey::QueryValue(const std::string& name, RegistryValue* value) const {
    if (!state_) return false;
    auto found = state_->values.find(LowerAscii(name));
    if (found == state_->values.end()) return false;
    *value = found->second;
    return true;
}

}  // namespace platform
