#pragma once
#include <string>

namespace platform {

enum class FileState { Exists, NotFound, Error };

// The file attribute query: ENOENT and ENOTDIR are the not-found cases, any
// other failure is an error the caller decides about.
FileState QueryFile(const std::string& path);

inline bool FileExists(const std::string& path) { return QueryFile(path) == FileState::Exists; }

// The separator between a folder and a name in the paths the system gives.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Cuts a file's path to its folder, as PathRemoveFileSpecA does: everything
// from the last separator on goes (a Windows drive's root keeps its own).
// False, with the path unchanged, when it holds no separator.
bool RemoveFileSpec(std::string* path);

}  // namespace platform
