#pragma once
#include <string>

namespace platform {

enum class FileState { Exists, NotFound, Error };

// The file attribute query: ENOENT and ENOTDIR are the not-found cases, any
// other failure is an error the caller decides about.
FileState QueryFile(const std::string& path);

inline bool FileExists(const std::string& path) { return QueryFile(path) == FileState::Exists; }

}  // namespace platform
