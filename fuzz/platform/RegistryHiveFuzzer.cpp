// The registry hive text as the registry reader parses it (UTF-8, or UTF-16LE
// after its byte order mark). Every key it yields exists, with its parents,
// and is lower-cased as the lookups expect, and so is every value name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Registry.h"
#include "platform/posix/RegistryHive.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool HasUpperCase(const std::string& text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader refuses larger files before parsing.
    if (size > platform::kHiveFileLimit) return 0;
    const platform::RegistryHive hive =
        platform::ParseRegistryHive(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, values] : hive) {
        Check(!HasUpperCase(key) && platform::HiveHasKey(hive, key));
        const std::string::size_type parent = key.rfind('\\');
        if (parent != std::string::npos && parent > 0) {
            Check(platform::HiveHasKey(hive, key.substr(0, parent)));
        }
        for (const auto& entry : values) Check(!HasUpperCase(entry.first));
    }
    return 0;
}
