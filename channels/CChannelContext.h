#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "channels/SharedSealer.h"
#include "platform/SealSettings.h"

// The one process-wide channel context: where each channel's port comes from,
// the host token, names and endpoints, and the shared sealer.
class CChannelContext {
public:
    static constexpr const char* kChannelKey =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo";

    static CChannelContext& Instance();

    // ---- Ports ----
    // The registry read itself, never cached: value `valueName` under the
    // channel key, or the channel's built-in default when that yields an empty
    // text. The registration client asks it once for its own port.
    static std::string GetChannelPort(const std::string& valueName);

    // The cached ports: the one a registration reply stored, else the first
    // GetChannelPort result, kept until a reply replaces it. A reply that
    // stores an empty text sends the next call back to the registry.
    std::string GetPolicyPort();
    std::string GetDataPort();
    std::string GetPolicyStatePort();
    // What a registration reply gave, stored as it is.
    void SetPolicyPort(const std::string& port);
    void SetDataPort(const std::string& port);
    void SetPolicyStatePort(const std::string& port);

    // ---- Host token: the name token of the identifier the host registered ----
    void SetHostToken(const std::string& token);
    std::string GetHostToken() const;

    // ---- Names and endpoints (no state) ----
    // Only decimal 1 to 65535, digits alone, is a port; leading zeros are
    // allowed ("052520" is 52520, as the bus reads it). Ports are stored as
    // received; this is checked where a port text becomes an endpoint, since
    // the bus reads the text leniently ("94987" as 29451, "a;b:p" as a source
    // and a destination) and would connect somewhere else.
    static bool IsValidPort(const std::string& text);
    static std::string MakeEndpoint(const std::string& port);
    static std::string MakeNameToken(const void* name, size_t length);
    static std::string MakeNameToken(const std::string& name) {
        return MakeNameToken(name.data(), name.size());
    }

    // ---- Sealing, through the shared sealer ----
    // Seal or open one message. `out` always receives an array (empty after a
    // failure); the result is the sealer's status code.
    int SealMessage(const std::string& token, const uint8_t* plain, uint64_t length,
                    std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
        return sealer.Seal(token, plain, length, out, outLength);
    }
    int OpenMessage(const std::string& token, const uint8_t* frame, uint64_t length,
                    std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
        return sealer.Open(token, frame, length, out, outLength);
    }
    // Installs the key and nonce shared with the service. Without this call the
    // first sealing reads them from the deployment's settings file.
    void InstallSealSettings(const platform::SealSettings& settings) {
        sealer.InstallSettings(settings);
    }

    CChannelContext(const CChannelContext&) = delete;
    CChannelContext& operator=(const CChannelContext&) = delete;

private:
    CChannelContext() = default;
    ~CChannelContext() = default;

    std::string CachedPort(std::string CChannelContext::*field, const char* valueName);
    // Stores a port or the host token under fieldsMutex.
    void StoreField(std::string CChannelContext::*field, const std::string& text);

    // Ports and token are written by the registering thread and read by the
    // receive loop and the senders on others: guarded so a read never sees a
    // half-written text.
    mutable std::mutex fieldsMutex;
    std::string policyPort;
    std::string dataPort;
    std::string policyStatePort;
    std::string hostToken;

    SharedSealer sealer;
};
