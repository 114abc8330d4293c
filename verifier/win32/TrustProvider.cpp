// The system's trust provider: WinVerifyTrust with the generic verify
// action, no UI, no revocation checks, then its state released.
#include "verifier/TrustProvider.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <softpub.h>
#include <wintrust.h>

#include "platform/TextConvert.h"

namespace verifier {
namespace {

// The form without the signature-settings member: 48 bytes on 32-bit x86.
constexpr DWORD kTrustDataSize = sizeof(WINTRUST_DATA);
#if defined(__i386__)
static_assert(kTrustDataSize == 48, "WINTRUST_DATA without pSignatureSettings");
#endif

}  // namespace

TrustResult VerifyFileSignature(const std::string& path) {
    const std::u16string utf16 = platform::Utf8ToUtf16(path);
    const std::wstring wide(utf16.begin(), utf16.end());

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wide.c_str();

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

}  // namespace verifier
