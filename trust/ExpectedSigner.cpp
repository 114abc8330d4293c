/*
 * Converts a signer name from UTF-8 to GBK through UTF-16.
 */
#include "trust/ExpectedSigner.h"

#include "platform/TextConvert.h"

std::string ExpectedSignerGbk(const std::string& utf8) {
    return platform::Utf16ToGbk(platform::Utf8ToUtf16(utf8));
}
