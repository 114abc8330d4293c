// The sealing settings file on Windows: judged on the open file (its type,
// its security descriptor, its size) before a byte is read, and written
// beside its place with a descriptor of its own, then moved into place.
#include "platform/SealSettings.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <aclapi.h>

#include <memory>

#include "platform/WipedText.h"
#include "platform/win32/FileSecurity.h"

namespace platform {
namespace {

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

std::string ErrorText(const std::string& what, DWORD error) {
    return what + ": system error " + std::to_string(error);
}

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_DRIVE || error == ERROR_NOT_READY;
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    bool Close() {
        const bool closed = !IsOpen() || CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// Opened for reading and for its descriptor; nobody may write it meanwhile
// (an open writer makes the open fail). INVALID_HANDLE_VALUE when refused.
HANDLE OpenJudged(const std::string& path, std::string* why) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        SetWhy(why, IsNotFound(error) ? path + " is missing" : ErrorText(path, error));
        return INVALID_HANDLE_VALUE;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetWhy(why, path + " is not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    Handle opened(CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened.IsOpen()) {
        const DWORD error = GetLastError();
        SetWhy(why, IsNotFound(error) ? path + " is missing" : ErrorText(path, error));
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(opened.Get()) != FILE_TYPE_DISK) {
        SetWhy(why, path + " is not a regular file");
        return INVALID_HANDLE_VALUE;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(opened.Get(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        SetWhy(why, ErrorText(path + " (its security descriptor)", read));
        return INVALID_HANDLE_VALUE;
    }
    LocalMemory owned(descriptor);
    const std::string refusal = SecretFileRefusal(descriptor);
    if (!refusal.empty()) {
        SetWhy(why, path + " " + refusal);
        return INVALID_HANDLE_VALUE;
    }
    return opened.Release();
}

// The whole file into *text, sized once to the limit and one byte more.
bool ReadSmallFile(const std::string& path, HANDLE file, std::string* text, std::string* why) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        SetWhy(why, ErrorText(path, GetLastError()));
        return false;
    }
    if (size.QuadPart > static_cast<LONGLONG>(kSealSettingsLimit)) {
        SetWhy(why, path + " is larger than " + std::to_string(kSealSettingsLimit) + " bytes");
        return false;
    }
    text->assign(kSealSettingsLimit + 1, '\0');
    size_t total = 0;
    for (;;) {
        DWORD done = 0;
        const DWORD room = static_cast<DWORD>(text->size() - total);
        if (!ReadFile(file, text->data() + total, room, &done, nullptr)) {
            SetWhy(why, ErrorText(path, GetLastError()));
            return false;
        }
        if (done == 0) break;
        total += done;
        if (total > kSealSettingsLimit) {
            SetWhy(why, path + " is larger than " + std::to_string(kSealSettingsLimit) + " bytes");
            return false;
        }
    }
    text->resize(total);
    return true;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(size), &done, nullptr) || done == 0) {
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

}  // namespace

bool LoadSealSettings(SealSettings* settings, std::string* why) {
    const std::string path = SealSettingsPath();
    Handle file(OpenJudged(path, why));
    if (!file.IsOpen()) return false;
    WipedText text;
    if (!ReadSmallFile(path, file.Get(), text.get(), why)) return false;
    return ParseSealSettings(*text.get(), settings, why);
}

bool StoreSealSettings(const SealSettings& settings, const std::string& path, std::string* why) {
    LocalMemory descriptor(MakeSecretFileDescriptor());
    if (!descriptor) {
        SetWhy(why, ErrorText(path + " (a descriptor for it)", GetLastError()));
        return false;
    }
    WipedText text;
    FormatSealSettings(settings, text.get());
    const std::string tempPath = path + "." + std::to_string(GetCurrentProcessId()) + ".new";
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    Handle file(CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        SetWhy(why, ErrorText(tempPath, GetLastError()));
        return false;
    }
    const bool written = WriteAll(file.Get(), text.data(), text.size()) &&
                         FlushFileBuffers(file.Get()) != FALSE && file.Close();
    if (!written || !MoveFileExA(tempPath.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetWhy(why, ErrorText(written ? path : tempPath, GetLastError()));
        file.Close();
        DeleteFileA(tempPath.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
