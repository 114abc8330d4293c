// The system's trust provider: WinVerifyTrust with the generic verify
// action, no UI, no revocation checks, then its state released. It reads the
// system stores itself (the anchors given are not consulted) and computes the
// image digest itself (the OpenSSL side's is openssl/PeImageDigest.cpp).
#include "verifier/TrustProvider.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <memory>

#include "platform/TextConvert.h"

namespace verifier {
namespace {

// The form without the signature-settings member: 48 bytes on 32-bit x86.
constexpr DWORD kTrustDataSize = sizeof(WINTRUST_DATA);
#if defined(__i386__)
static_assert(kTrustDataSize == 48, "WINTRUST_DATA without pSignatureSettings");
#endif

struct HandleClose {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleClose>;

// The provider's answer for a file, read through `handle` when there is one.
TrustResult VerifyFile(const std::wstring& path, HANDLE handle) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    file.hFile = handle;

    WINTRUST_DATA data{};
    data.cbStruct = kTrustDataSize;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustResult result;
    result.status = static_cast<uint32_t>(WinVerifyTrust(nullptr, &action, &data));
    result.lastError = GetLastError();

    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return result;
}

// A temporary file holding `bytes`, deleted when its handle closes.
FileHandle WriteTemporaryCopy(ByteView bytes, std::wstring* path) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    if (GetTempFileNameW(folder, L"qor", 0, name) == 0) return nullptr;
    HANDLE opened =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    FileHandle file(opened);
    std::size_t done = 0;
    while (done < bytes.size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(opened, bytes.data + done, chunk, &written, nullptr) || written == 0) {
            return nullptr;
        }
        done += written;
    }
    *path = name;
    return file;
}

}  // namespace

TrustResult VerifyFileSignature(const std::string& path) {
    const std::u16string utf16 = platform::Utf8ToUtf16(path);
    return VerifyFile(std::wstring(utf16.begin(), utf16.end()), nullptr);
}

// WinVerifyTrust reads a file: it is given these very bytes in a file of their
// own, so that what it verifies is what the caller read and described.
TrustResult VerifyImageSignature(const PeImage& image, const TrustAnchors& /*anchors*/) {
    std::wstring path;
    FileHandle copy = WriteTemporaryCopy(image.Bytes(), &path);
    if (!copy) {
        TrustResult result;
        result.status = kFileNotReadable;
        result.lastError = kFileNotReadable;
        result.failure.cause = TrustCause::ModuleUnreadable;
        return result;
    }
    return VerifyFile(path, copy.get());
}

// The provider decodes the signature itself.
TrustResult VerifyImageSignature(const PeImage& image, const Pkcs7Message& /*signature*/,
                                 const TrustAnchors& anchors) {
    return VerifyImageSignature(image, anchors);
}

}  // namespace verifier
