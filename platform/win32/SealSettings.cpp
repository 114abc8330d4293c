// The sealing settings' file on Windows: not read until the judgement of its
// access rights (who may read and write it) is written for Windows. Until
// then the key is refused, never read unjudged.
#include "platform/SealSettings.h"

namespace platform {

namespace {

constexpr const char* kNoWindowsCheck =
    "the key file's access rights cannot be judged on Windows yet";

void SetWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

}  // namespace

bool LoadSealSettings(SealSettings*, std::string* why) {
    SetWhy(why, SealSettingsPath() + ": " + kNoWindowsCheck);
    return false;
}

bool StoreSealSettings(const SealSettings&, const std::string& path, std::string* why) {
    SetWhy(why, path + ": " + kNoWindowsCheck);
    return false;
}

}  // namespace platform
