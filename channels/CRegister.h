#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "channels/BusSocket.h"
#include "channels/ClientShared.h"
#include "encoding/CSerialize.h"
#include "encoding/CUnSerializeRegister.h"

// The registration client: one sealed request and reply per Register call.
class CRegister {
public:
    // Waits are bounded so a service that never answers cannot hold the host:
    // a loopback round trip takes well under a millisecond, so three seconds
    // only ever expires on a service that is down or stuck.
    static constexpr int kReplyTimeoutMs = 3000;
    static constexpr int kSendTimeoutMs = 3000;
    // A request still queued at teardown is dropped instead of delaying Term.
    static constexpr int kLingerMs = 0;

    // The verdict of each reply goes to `shared` as well.
    explicit CRegister(ClientShared& shared);

    bool InitService();
    bool Register(const std::string& id, const std::string& version);
    // Sends the request that BuildRequest made and applies the reply.
    void DoWork();
    // False, keeping the previous request, when the identifier or the version
    // cannot be encoded.
    bool BuildRequest();
    void HandleReply(const uint8_t* data, size_t size);

    bool IsRegistered() const { return registered; }

    // Tests shorten both waits, for the current socket and every later one.
    void SetWaitBoundForTesting(int milliseconds);

private:
    bool Bound(BusSocket& socket) const noexcept;
    bool ConnectRequestSocket();
    void RecreateRequestSocket();

    ClientShared& shared;
    CUnSerializeRegister decoder;
    CSerialize builder;
    std::unique_ptr<uint8_t[]> requestBuffer;
    int32_t requestLength = 0;
    int replyTimeoutMs = kReplyTimeoutMs;
    int sendTimeoutMs = kSendTimeoutMs;
    BusEndpoint bus;
    bool registered = false;
    bool connected = false;
    std::string registerPort;
    std::string hostId;
    std::string hostVersion;
    std::string requestToken;
};
