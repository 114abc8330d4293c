#include "channels/SharedSealer.h"

#include <sodium.h>

#include <cstring>

#include "encoding/FrameCopy.h"

namespace {
int RefuseAll(std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    out->reset(new uint8_t[0]);
    *outLength = 0;
    return -1;
}
}  // namespace

SharedSealer::~SharedSealer() {
    sodium_memzero(key_, sizeof(key_));
    sodium_memzero(workIn_, sizeof(workIn_));
    sodium_memzero(workOut_, sizeof(workOut_));
}

int SharedSealer::Seal(const std::string& token, const uint8_t* plain, uint64_t length,
                       std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    return Run(true, token, plain, length, out, outLength);
}

int SharedSealer::Open(const std::string& token, const uint8_t* frame, uint64_t length,
                       std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    return Run(false, token, frame, length, out, outLength);
}

void SharedSealer::InstallSettings(const platform::SealSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    InstallSettingsLocked(settings);
}

void SharedSealer::InstallSettingsLocked(const platform::SealSettings& settings) {
    std::memcpy(key_, settings.key.data(), sizeof(key_));
    cipher_.Crypt().InstallNonce(settings.nonce.data());
    settingsLoaded_ = true;
}

bool SharedSealer::EnsureSettings() {
    if (settingsLoaded_) return true;
    platform::SealSettings settings;
    std::string why;
    if (!platform::LoadSealSettings(&settings, &why)) return false;
    InstallSettingsLocked(settings);
    sodium_memzero(settings.key.data(), settings.key.size());
    sodium_memzero(settings.nonce.data(), settings.nonce.size());
    return true;
}

int SharedSealer::Run(bool seal, const std::string& token, const uint8_t* input, uint64_t length,
                      std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    if (sodium_init() < 0) return RefuseAll(out, outLength);  // no random source: nothing is sealed
    const int refused = seal ? -1 : -2;
    const uint64_t limit = seal ? kSealedPlainLimit : kFrameLimit;
    uint64_t produced = 0;
    int status = refused;

    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureSettings()) {
        status = -1;  // no shared key: nothing can be sealed or opened
    } else {
        uint8_t token4[4] = {};
        std::memcpy(token4, token.data(), token.size() < 4 ? token.size() : 4);
        cipher_.SetKey(key_);
        cipher_.SetToken(token4);
        if (input != nullptr && length <= limit) {
            CopyFrameBytes(workIn_, input, length);
            status = seal ? cipher_.Seal(workIn_, length, workOut_, &produced)
                          : cipher_.Open(workIn_, length, workOut_, &produced);
            if (status != 0) produced = 0;
        }
    }
    out->reset(new uint8_t[produced]);
    if (produced > 0) CopyFrameBytes(out->get(), workOut_, produced);
    *outLength = produced;
    return status;
}
