#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "channels/BusSocket.h"
#include "channels/ClientShared.h"
#include "encoding/CUnSerializeRegister.h"

// The registration client: one sealed request and reply per Register call.
class CRegister {
public:
    // Waits are bounded so a service that never answers cannot hold the host:
    // a loopback round trip takes well under a millisecond, so three seconds
    // only ever expires on a service that is down or stuck. The send and the
    // reply share the bound (PrepareRequestSocket).
    static constexpr int kReplyTimeoutMs = 3000;
    static constexpr int kSendTimeoutMs = kReplyTimeoutMs;

    // The verdict of each reply goes to `shared` as well.
    explicit CRegister(ClientShared& shared);

    bool InitService();
    bool Register(const std::string& id, const std::string& version);
    // Sends the request that BuildRequest made and applies the reply.
    void DoWork();
    // False, keeping the previous request, when the identifier or the version
    // cannot be encoded or the request cannot be sealed.
    bool BuildRequest();
    void HandleReply(const uint8_t* data, size_t size);

    bool IsRegistered() const { return registered; }

    // Tests shorten both waits, for the current socket and every later one.
    void SetWaitBoundForTesting(int milliseconds);

private:
    bool Bound(BusSocket& socket) const noexcept;
    bool ConnectRequestSocket();
    void Exchange();
    void RecreateRequestSocket();

    ClientShared& shared;
    CUnSerializeRegister decoder;
    std::string request;  // the last sealed request
    int waitBoundMs = kReplyTimeoutMs;
    BusEndpoint bus;
    bool registered = false;
    bool connected = false;
    std::string registerPort;
    std::string hostId;
    std::string hostVersion;
};
