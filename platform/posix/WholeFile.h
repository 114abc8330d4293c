#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

// Why a file was not read whole.
enum class WholeFileError {
    kNone,
    kMissing,      // nothing at the path (ENOENT)
    kNotRegular,   // a folder, a pipe, a device...
    kRefusedMode,  // its mode has one of the refused bits
    kTooLarge,     // larger than the limit
    kChanged,      // it grew while it was read
    kSystem,       // open, fstat or read failed: see `error`
};

struct WholeFileFailure {
    WholeFileError reason = WholeFileError::kNone;
    int error = 0;    // the error number, for kSystem
    mode_t mode = 0;  // the file's mode, once it is known
};

// Reads the regular file at `path` whole into *bytes. It is opened without
// waiting (a pipe put in its place must not stall the caller) and judged on
// the open file before a byte is read: a regular file, none of `refusedModes`
// in its mode, at most `limit` bytes. *bytes is sized once, to that size and
// one byte more that tells a file which grew meanwhile; on success it is cut
// to what was read, on failure left as it is, so that a caller wiping a
// secret afterwards reaches every byte that was read.
bool ReadWholeFile(const std::string& path, size_t limit, mode_t refusedModes, std::string* bytes,
                   WholeFileFailure* failure = nullptr);

}  // namespace platform
