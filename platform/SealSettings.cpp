#include "platform/SealSettings.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/SystemRoot.h"

namespace platform {
namespace {

constexpr std::string_view kKeyPrefix = "key=";
constexpr std::string_view kNoncePrefix = "nonce=";

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

// Bytes that held part of the secret are wiped before their memory is freed.
class WipedBuffer {
  public:
    explicit WipedBuffer(size_t size) : bytes_(size) {}
    ~WipedBuffer() { Wipe(); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    char* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void Shrink(size_t size) {
        sodium_memzero(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size);  // never reallocates when shrinking
    }
    std::string_view view() const { return std::string_view(bytes_.data(), bytes_.size()); }

  private:
    void Wipe() { sodium_memzero(bytes_.data(), bytes_.size()); }
    std::vector<char> bytes_;
};

class WipedSettings {
  public:
    WipedSettings() = default;
    ~WipedSettings() { sodium_memzero(&value, sizeof(value)); }
    WipedSettings(const WipedSettings&) = delete;
    WipedSettings& operator=(const WipedSettings&) = delete;
    SealSettings value;
};

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

  private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempFile {
  public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    void Release() { path_.clear(); }

  private:
    std::string path_;
};

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\r";
    size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

// Exactly 2 * size hex digits into `out`.
bool DecodeHex(std::string_view hex, uint8_t* out, size_t size) {
    if (hex.size() != size * 2) return false;
    size_t written = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, &end) != 0) {
        return false;
    }
    return written == size && end == hex.data() + hex.size();
}

// One "name=<hex>" line into its field; the reason never quotes the line.
bool ParseField(std::string_view value, const char* name, uint8_t* out, size_t size, bool* seen,
                std::string* why) {
    if (*seen) {
        SetWhy(why, std::string("duplicate ") + name + " line");
        return false;
    }
    *seen = true;
    if (!DecodeHex(value, out, size)) {
        SetWhy(why, std::string(name) + " must be " + std::to_string(size * 2) + " hex digits");
        return false;
    }
    return true;
}

bool ParseText(std::string_view text, SealSettings* settings, std::string* why) {
    bool seenKey = false;
    bool seenNonce = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, kKeyPrefix.size()) == kKeyPrefix) {
            if (!ParseField(line.substr(kKeyPrefix.size()), "key", settings->key.data(),
                            settings->key.size(), &seenKey, why)) {
                return false;
            }
        } else if (line.substr(0, kNoncePrefix.size()) == kNoncePrefix) {
            if (!ParseField(line.substr(kNoncePrefix.size()), "nonce", settings->nonce.data(),
                            settings->nonce.size(), &seenNonce, why)) {
                return false;
            }
        } else {
            SetWhy(why, "line " + std::to_string(lineNumber) + " is neither key= nor nonce=");
            return false;
        }
    }
    if (!seenKey) SetWhy(why, "no key line");
    if (seenKey && !seenNonce) SetWhy(why, "no nonce line");
    return seenKey && seenNonce;
}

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

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string SealSettingsPath() { return SystemPath("etc/qorclient/seal.key"); }

bool ParseSealSettings(const std::string& text, SealSettings* settings, std::string* why) {
    WipedSettings parsed;
    if (!ParseText(text, &parsed.value, why)) return false;
    *settings = parsed.value;
    return true;
}

bool LoadSealSettings(SealSettings* settings, std::string* why) {
    std::string path = SealSettingsPath();
    // O_NONBLOCK: a pipe put in the file's place must not stall the caller.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        SetWhy(why, errno == ENOENT ? path + " is missing" : ErrnoText(path.c_str()));
        return false;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        SetWhy(why, ErrnoText(path.c_str()));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        SetWhy(why, path + " is not a regular file");
        return false;
    }
    if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        SetWhy(why, path + " is readable or writable by others");
        return false;
    }
    // Whoever may write it may choose the key: group members read it only.
    if ((info.st_mode & S_IWGRP) != 0) {
        SetWhy(why, path + " is writable by its group");
        return false;
    }
    // Checked before reading: the two lines need far less.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kSealSettingsLimit) {
        SetWhy(why, path + " is larger than " + std::to_string(kSealSettingsLimit) + " bytes");
        return false;
    }
    // One allocation of the announced size, plus one byte to notice a file that grew.
    WipedBuffer text(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    while (filled < text.size()) {
        ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetWhy(why, ErrnoText(path.c_str()));
            return false;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled == text.size()) {
        SetWhy(why, path + " changed while it was read");
        return false;
    }
    text.Shrink(filled);
    WipedSettings parsed;
    if (!ParseText(text.view(), &parsed.value, why)) return false;
    *settings = parsed.value;
    return true;
}

bool StoreSealSettings(const SealSettings& settings, const std::string& path, std::string* why) {
    WipedBuffer keyHex(settings.key.size() * 2 + 1);
    WipedBuffer nonceHex(settings.nonce.size() * 2 + 1);
    sodium_bin2hex(keyHex.data(), keyHex.size(), settings.key.data(), settings.key.size());
    sodium_bin2hex(nonceHex.data(), nonceHex.size(), settings.nonce.data(), settings.nonce.size());
    WipedBuffer text(kKeyPrefix.size() + keyHex.size() + kNoncePrefix.size() + nonceHex.size());
    size_t length = 0;
    for (std::string_view part :
         {kKeyPrefix, std::string_view(keyHex.data()), std::string_view("\n"), kNoncePrefix,
          std::string_view(nonceHex.data()), std::string_view("\n")}) {
        std::memcpy(text.data() + length, part.data(), part.size());
        length += part.size();
    }

    std::string tempPath = path + ".XXXXXX";
    FileHandle file(::mkstemp(tempPath.data()));  // created with mode 0600
    if (file.get() < 0) {
        SetWhy(why, ErrnoText(path.c_str()));
        return false;
    }
    TempFile temp(tempPath);
    if (::fchmod(file.get(), 0600) != 0 || !WriteAll(file.get(), text.data(), length) ||
        ::fsync(file.get()) != 0 || !file.Close()) {
        SetWhy(why, ErrnoText(tempPath.c_str()));
        return false;
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        SetWhy(why, ErrnoText(path.c_str()));
        return false;
    }
    temp.Release();
    return true;
}

}  // namespace platform
