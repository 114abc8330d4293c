// The sealing settings text as the library reads it from its file. What
// parses writes back as a text that parses to the same key and nonce; what
// does not parse says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/SealSettings.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is refused above this size before it is parsed.
    if (size > platform::kSealSettingsLimit) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::SealSettings settings;
    std::string why;
    if (!platform::ParseSealSettings(text, &settings, &why)) {
        Check(!why.empty());
        return 0;
    }
    std::string written;
    platform::FormatSealSettings(settings, &written);
    platform::SealSettings again;
    Check(platform::ParseSealSettings(written, &again, &why));
    Check(again.key == settings.key && again.nonce == settings.nonce);
    return 0;
}
