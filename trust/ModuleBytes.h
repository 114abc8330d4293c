#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/RegularFile.h"
#include "verifier/ByteView.h"
#include "verifier/PeImage.h"

// The bytes of one module file, read into memory.
class ModuleBytes {
public:
    virtual ~ModuleBytes() = default;
    virtual verifier::ByteView View() const = 0;
    // The image's SHA-256 Authenticode digest when it was computed as the
    // file was read; null when it was not.
    virtual std::shared_ptr<const verifier::KnownImageDigest> KnownDigest() const {
        return nullptr;
    }
};

// Why a module file was not read.
struct ModuleReadFailure {
    enum class Cause { None, Missing, NotRegular, TooLarge, Shrank, Grew, System };
    Cause cause = Cause::None;
    int error = 0;                                        // for System
    platform::FileKind kind = platform::FileKind::Other;  // for NotRegular
    uint64_t size = 0;                                    // for TooLarge
    uint64_t limit = 0;                                   // for TooLarge
};

// The largest module: PE file offsets are 32-bit.
constexpr uint64_t kModuleSizeLimit = 0xFFFFFFFFu;

// What went wrong, in a few words: "not a regular file (a FIFO)",
// "4294967296 bytes, over the limit of 4294967295 bytes", "the file shrank
// while it was read", or the system's error text.
std::string ModuleReadFailureText(const ModuleReadFailure& failure);

// Follows a read as it goes: after each chunk, Read with the bytes read so far
// (a prefix of the final View()) and the file's size, so that a digest can
// follow the read instead of waiting for it. A read that fails calls Abandon
// before those bytes are released: whoever reads them on another thread stops
// there, and has stopped when Abandon returns.
class ModuleReadFollower {
public:
    virtual void Read(verifier::ByteView read, std::size_t total) = 0;
    virtual void Abandon() = 0;

protected:
    ~ModuleReadFollower() = default;
};

// The file read whole, judged before a byte is read (a regular file, at most
// kModuleSizeLimit bytes) and read so that a file that changes size meanwhile
// ends with an error instead of a fault; null when it is not read, with the
// cause in *failure.
std::shared_ptr<const ModuleBytes> ReadModuleBytes(const std::string& path,
                                                   ModuleReadFailure* failure = nullptr,
                                                   ModuleReadFollower* follower = nullptr);
