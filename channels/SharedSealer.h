#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "encoding/IpcData.h"
#include "platform/SealSettings.h"

// The one sealer of the channel context, used by the registering thread and
// the receive loop alike. The cipher keeps per-call state (its frame prefix)
// and the two work areas are shared: one sealing or opening at a time.
class SharedSealer {
public:
    SharedSealer() = default;
    // Wipes the key and both work areas.
    ~SharedSealer();
    SharedSealer(const SharedSealer&) = delete;
    SharedSealer& operator=(const SharedSealer&) = delete;

    // Seal or open one message under the name token `token`. `out` always
    // receives an array (empty after a failure); the result is the cipher's
    // status code.
    int Seal(const std::string& token, const uint8_t* plain, uint64_t length,
             std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);
    int Open(const std::string& token, const uint8_t* frame, uint64_t length,
             std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);

    // Installs the key and nonce shared with the service. Without this call the
    // first sealing or opening reads them from the deployment's settings file.
    void InstallSettings(const platform::SealSettings& settings);

private:
    // The two below run under mutex_.
    bool EnsureSettings();
    void InstallSettingsLocked(const platform::SealSettings& settings);
    int Run(bool seal, const std::string& token, const uint8_t* input, uint64_t length,
            std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);

    std::mutex mutex_;
    IpcData cipher_;
    bool settingsLoaded_ = false;
    uint8_t key_[32] = {};
    alignas(64) uint8_t workIn_[kFrameLimit];
    alignas(64) uint8_t workOut_[kFrameLimit];
};
