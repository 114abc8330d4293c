#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "encoding/IpcData.h"
#include "platform/SealSettings.h"

// The one process-wide channel context: where each channel's port comes from,
// the host token, and the shared sealer.
class CChannelContext {
public:
    static constexpr const char* kChannelKey =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo";

    static CChannelContext& Instance();

    // Registry value `valueName` under the channel key, or the channel's
    // built-in default when that yields an empty text. Read anew on each call.
    static std::string GetChannelPort(const std::string& valueName);

    std::string GetPolicyPort();
    std::string GetDataPort();
    std::string GetPolicyStatePort();
    void SetPolicyPort(const std::string& port);
    void SetDataPort(const std::string& port);
    void SetPolicyStatePort(const std::string& port);
    void SetHostToken(const std::string& token);
    std::string GetHostToken() const;

    // Only decimal 1 to 65535, digits alone, is a port. Ports are stored as
    // received; this is checked where a port text becomes an endpoint, since
    // the bus reads the text leniently ("94987" as 29451, "a;b:p" as a source
    // and a destination) and would connect somewhere else.
    static bool IsValidPort(const std::string& text);
    static std::string MakeEndpoint(const std::string& port);
    static std::string MakeNameToken(const void* name, size_t length);
    static std::string MakeNameToken(const std::string& name) {
        return MakeNameToken(name.data(), name.size());
    }

    // Seal or open one message with the shared sealer. `out` always receives an
    // array (empty after a failure); the result is the sealer's status code.
    int SealMessage(const std::string& token, const uint8_t* plain, uint64_t length,
                    std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);
    int OpenMessage(const std::string& token, const uint8_t* frame, uint64_t length,
                    std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);

    // Installs the key and nonce shared with the service. Without this call the
    // first sealing reads them from the deployment's settings file.
    void InstallSealSettings(const platform::SealSettings& settings);

    CChannelContext(const CChannelContext&) = delete;
    CChannelContext& operator=(const CChannelContext&) = delete;

private:
    CChannelContext();
    ~CChannelContext();

    std::string CachedPort(std::string CChannelContext::*field, const char* valueName);
    void StorePort(std::string CChannelContext::*field, const std::string& port);
    bool EnsureSealSettings();
    void InstallSealSettingsLocked(const platform::SealSettings& settings);
    int RunSealer(bool seal, const std::string& token, const uint8_t* input, uint64_t length,
                  std::unique_ptr<uint8_t[]>* out, uint64_t* outLength);

    // Ports and token are written by the registering thread and read by the
    // receive loop and the senders on others: guarded so a read never sees a
    // half-written text.
    mutable std::mutex fieldsMutex_;
    std::string policyPort;
    std::string dataPort;
    std::string policyStatePort;
    std::string hostToken;

    // The sealer keeps per-call state (its frame prefix) and the two work areas
    // are shared: one sealing or opening at a time.
    std::mutex sealerMutex_;
    IpcData sealer;
    bool sealSettingsLoaded_ = false;
    uint8_t sharedKey_[32] = {};
    alignas(64) uint8_t workIn_[kFrameLimit];
    alignas(64) uint8_t workOut_[kFrameLimit];
};
