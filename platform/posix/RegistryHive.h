#pragma once
// The POSIX stand-in of the registry keeps each root key's tree in a hive
// file of the registry's export text format (see platform/Registry.h).
#include <cstddef>
#include <map>
#include <string>

#include "platform/Registry.h"

namespace platform {

// A hive file larger than this is not read: as if there were none.
constexpr size_t kHiveFileLimit = 1024 * 1024;
// A line (continuation lines joined, in UTF-8) longer than this is skipped
// like one that does not parse; after a key line that long, so are its values.
constexpr size_t kHiveLineLimit = 16 * 1024;

// Parses one hive file's text (UTF-8, or UTF-16LE with its byte order mark)
// into the keys it names (lower-cased full paths) and their values
// (lower-cased names). Lines that do not parse are skipped. The work and the
// memory grow with the length of the text, not faster.
using RegistryHive = std::map<std::string, std::map<std::string, RegistryValue>>;
RegistryHive ParseRegistryHive(const std::string& fileBytes);
// Whether `key` (lower-cased) exists in the hive: named in it, or the parent
// of a key that is, as an import brings a key's parents into being.
bool HiveHasKey(const RegistryHive& hive, const std::string& key);

// What reading the hive file of a root key found (tools use it to say why a
// key or value is missing).
struct HiveReading {
    enum class State { Read, Missing, TooLarge, NotRegular, Unreadable };
    State state = State::Missing;
    int error = 0;     // the error number, for Unreadable
    std::string path;  // the hive file
    RegistryHive hive;
};
// `rootKey` as in RegistryKey::Open ("HKEY_LOCAL_MACHINE"); a root name
// that cannot name a file reads as Missing with an empty path.
HiveReading ReadRegistryHive(const std::string& rootKey);

}  // namespace platform
