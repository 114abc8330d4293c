/*
 * Reads one module file whole into memory, or records why it could not. ReadModuleBytes opens the
 * file, judges its state and size, allocates a buffer, fills it and hands it to a ReadBytes, which
 * owns it from then on. Refusals go through Fail, which fills the caller's failure record if there
 * is one and gives back null. ModuleReadFailureText later turns that record into words.
 */
#include "trust/ModuleBytes.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

// A file read whole into a buffer of its size, not cleared beforehand.
class ReadBytes : public ModuleBytes {
public:
    explicit ReadBytes(platform::FileBuffer bytes) : bytes_(std::move(bytes)) {}
    verifier::ByteView View() const override { return {bytes_.Data(), bytes_.Size()}; }

private:
    platform::FileBuffer bytes_;
};

// Sets only the cause and the error number; kind, size and limit must be filled in by the caller
// beforehand.
std::shared_ptr<const ModuleBytes> Fail(ModuleReadFailure* failure, ModuleReadFailure::Cause cause,
                                        int error = 0) {
    if (failure != nullptr) {
        failure->cause = cause;
        failure->error = error;
    }
    return nullptr;
}

}  // namespace

std::string ModuleReadFailureText(const ModuleReadFailure& failure) {
    using Cause = ModuleReadFailure::Cause;
    switch (failure.cause) {
        case Cause::None:
            return {};
        case Cause::Missing:
        case Cause::System:
            return std::generic_category().message(failure.error);
        case Cause::NotRegular:
            // A folder keeps the system's own words.
            if (failure.kind == platform::FileKind::Directory)
                return std::generic_category().message(EISDIR);
            return std::string("not a regular file (") + platform::FileKindText(failure.kind) + ")";
        case Cause::TooLarge:
            return std::to_string(failure.size) + " bytes, over the limit of " +
                   std::to_string(failure.limit) + " bytes";
        case Cause::Shrank:
            return "the file shrank while it was read";
        case Cause::Grew:
            return "the file grew while it was read";
    }
    // Reached only by a cause outside the enumeration, since each listed one returns above.
    return {};
}

std::shared_ptr<const ModuleBytes> ReadModuleBytes(const std::string& path,
                                                   ModuleReadFailure* failure,
                                                   ModuleReadFollower* follower) {
    using Cause = ModuleReadFailure::Cause;
    const platform::RegularFile file = platform::RegularFile::Open(path);
    switch (file.GetState()) {
        case platform::RegularFile::State::Opened:
            break;
        case platform::RegularFile::State::NotFound:
            return Fail(failure, Cause::Missing, file.Error());
        case platform::RegularFile::State::NotRegular:
            // Stored before Fail, because the text for this cause is chosen by the kind.
            if (failure != nullptr) failure->kind = file.Kind();
            return Fail(failure, Cause::NotRegular);
        default:
            return Fail(failure, Cause::System, file.Error());
    }
    // Judged before anything is allocated or read: a sparse file of many
    // gigabytes costs nothing.
    if (file.Size() > kModuleSizeLimit || file.Size() > SIZE_MAX) {
        if (failure != nullptr) {
            failure->size = file.Size();
            failure->limit = kModuleSizeLimit;
        }
        return Fail(failure, Cause::TooLarge);
    }
    // The size test above guarantees that this conversion loses nothing.
    const auto size = static_cast<std::size_t>(file.Size());
    platform::FileBuffer bytes = platform::FileBuffer::Allocate(size);
    // A failed allocation is reported as a system error, so its text is the one for ENOMEM.
    if (!bytes.IsValid()) return Fail(failure, Cause::System, ENOMEM);
    const uint8_t* start = bytes.Data();
    int error = 0;
    // The follower gets a growing prefix of the buffer, always from the same start, together with
    // the full size expected; without a follower an empty function is passed.
    const platform::RegularFile::ReadEnd end = file.ReadWhole(
        bytes.Data(),
        follower ? [&](std::size_t done) { follower->Read(verifier::ByteView(start, done), size); }
                 : std::function<void(std::size_t)>(),
        &error);
    // Nobody may still be reading the bytes when they are released.
    if (end != platform::RegularFile::ReadEnd::Complete && follower != nullptr) {
        follower->Abandon();
    }
    switch (end) {
        case platform::RegularFile::ReadEnd::Complete:
            // The buffer moves into the result, so it outlives this call; on the other paths it is
            // released on return, after Abandon.
            return std::make_shared<ReadBytes>(std::move(bytes));
        case platform::RegularFile::ReadEnd::Shrank:
            return Fail(failure, Cause::Shrank);
        case platform::RegularFile::ReadEnd::Grew:
            return Fail(failure, Cause::Grew);
        case platform::RegularFile::ReadEnd::Failed:
            // Only this end carries an error number, which is passed on below the switch.
            break;
    }
    return Fail(failure, Cause::System, error);
}
