// The sealing settings file: judged on the open file before it is read, and
// written in place at once.
#include "platform/SealSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/WipedText.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/WholeFile.h"

namespace platform {
namespace {

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
public:
    // The path is copied, so the caller's own string stays usable for the rename and for error
    // texts.
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // An empty path tells the destructor that there is nothing to remove.
    void Release() { path_.clear(); }

private:
    std::string path_;
};

// Loops because write may take fewer bytes than asked: of 100 bytes it may take 60, and the next
// turn sends the remaining 40. An interrupted call is repeated; a result of 0 counts as failure,
// so the loop cannot spin without progress.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

std::string ErrorText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}
std::string ErrnoText(const std::string& what) { return ErrorText(what, errno); }

// Whoever may write it may choose the key: group members read it only.
constexpr mode_t kRefusedModes = S_IROTH | S_IWOTH | S_IWGRP;

std::string RefusalText(const std::string& path, const WholeFileFailure& failure) {
    switch (failure.reason) {
        case WholeFileError::kMissing:
            return path + " is missing";
        case WholeFileError::kNotRegular:
            return path + " is not a regular file";
        case WholeFileError::kRefusedMode:
            // Access by others is tested first and wins when both apply: mode 0666 is reported as
            // open to others, mode 0660 as writable by its group.
            return (failure.mode & (S_IROTH | S_IWOTH)) != 0
                       ? path + " is readable or writable by others"
                       : path + " is writable by its group";
        case WholeFileError::kTooLarge:
            return path + " is larger than " + std::to_string(kSealSettingsLimit) + " bytes";
        case WholeFileError::kChanged:
            return path + " changed while it was read";
        // Only here does the error number carry the cause, so these leave the switch for the
        // strerror text below.
        case WholeFileError::kSystem:
        case WholeFileError::kNone:
            break;
    }
    return ErrorText(path, failure.error);
}

}  // namespace

bool LoadSealSettings(SealSettings* settings, std::string* why) {
    const std::string path = SealSettingsPath();
    // Judged before anything is read: the two lines need far less than the limit.
    WipedText text;
    WholeFileFailure failure;
    // The refusal text is built from the failure record, which ReadWholeFile fills before it
    // returns false; the parser sees the text only after a whole read.
    if (!ReadWholeFile(path, kSealSettingsLimit, kRefusedModes, text.get(), &failure)) {
        SetWhy(why, RefusalText(path, failure));
        return false;
    }
    return ParseSealSettings(*text.get(), settings, why);
}

// Writes a new file beside the target and renames it over the old one, so a reader opening the
// path finds either the old settings or the new ones, never half of them. Being in the same folder
// keeps the rename within one file system.
bool StoreSealSettings(const SealSettings& settings, const std::string& path, std::string* why) {
    WipedText text;
    FormatSealSettings(settings, text.get());

    std::string tempPath = path + ".XXXXXX";
    // mkstemp replaces the six X in tempPath itself, so from here on the string names the file
    // that was created.
    FileDescriptor file(::mkstemp(tempPath.data()));  // created with mode 0600
    if (!file.IsOpen()) {
        SetWhy(why, ErrnoText(path));
        return false;
    }
    // Built only after mkstemp succeeded, so a failed creation leaves nothing to unlink. Each
    // later return removes the file until Release is called.
    TempFile temp(tempPath);
    // The chain stops at the first step that fails. The data is flushed to disk and the file
    // closed before the rename, so that a crash does not leave the final name on contents that
    // were never written.
    if (::fchmod(file.Get(), 0600) != 0 || !WriteAll(file.Get(), text.data(), text.size()) ||
        ::fsync(file.Get()) != 0 || !file.Close()) {
        SetWhy(why, ErrnoText(tempPath));
        return false;
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        SetWhy(why, ErrnoText(path));
        return false;
    }
    // After the rename the temporary name no longer belongs to this call, so the destructor must
    // not unlink it.
    temp.Release();
    return true;
}

}  // namespace platform
