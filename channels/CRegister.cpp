#include "channels/CRegister.h"

#include <cstdio>

#include "channels/CChannelContext.h"
#include "channels/RegistrationExchange.h"
#include "encoding/IpcHead.h"
#include "platform/StreamLine.h"

CRegister::CRegister(ClientShared& clientShared)
    : shared(clientShared), bus(BusEndpoint::Create(zmq::socket_type::req)) {
    if (bus.Usable() && !Bound(*bus.socket)) bus.socket.reset();
}

void CRegister::SetWaitBoundForTesting(int milliseconds) {
    waitBoundMs = milliseconds;
    if (bus.Usable() && !Bound(*bus.socket)) bus.socket.reset();
}

// Every request socket carries the bounds from the moment it exists, whether
// or not it is ever connected; a socket that cannot take them is not used.
bool CRegister::Bound(BusSocket& socket) const noexcept {
    return PrepareRequestSocket(socket, waitBoundMs);
}

// A port text that is no port is refused like a connect that fails.
bool CRegister::ConnectRequestSocket() {
    if (!CChannelContext::IsValidPort(registerPort)) return false;
    bus.socket->Connect(CChannelContext::MakeEndpoint(registerPort));
    return true;
}

bool CRegister::InitService() {
    if (registerPort.empty()) registerPort = CChannelContext::GetChannelPort("Register");
    connected = false;
    if (!bus.Usable()) return false;
    try {
        connected = ConnectRequestSocket();
    } catch (const zmq::error_t&) {
        connected = false;
    }
    return connected;
}

// A request socket that gave up waiting refuses the next send: start over
// with a fresh one, connected by the next exchange.
void CRegister::RecreateRequestSocket() {
    if (!bus.Usable()) return;
    bus.socket.reset();
    try {
        auto socket = std::make_unique<BusSocket>(*bus.context, zmq::socket_type::req);
        if (!Bound(*socket)) return;
        bus.socket = std::move(socket);
    } catch (const zmq::error_t&) {
        bus.socket.reset();
    }
}

bool CRegister::Register(const std::string& id, const std::string& version) {
    hostId = id;
    hostVersion = version;
    // A request that cannot be encoded is not sent at all: the call fails,
    // whatever an earlier reply decided.
    if (!BuildRequest()) return false;
    DoWork();
    return registered;
}

// The socket is connected only while an exchange runs: between calls nobody
// would look at what a peer sends it.
void CRegister::DoWork() {
    // Never connected: there is nobody to send to, so no request and no wait.
    if (!bus.Usable() || !connected) return;
    try {
        Exchange();
    } catch (const zmq::error_t&) {
        RecreateRequestSocket();
    } catch (...) {
    }
    if (bus.Usable()) bus.socket->Disconnect();
}

void CRegister::Exchange() {
    bus.socket->ForgetDrops();  // an earlier connection's end says nothing of this request
    ConnectRequestSocket();
    // Not taken within the bound: nothing was sent, and the socket can still send.
    if (!bus.socket->Send(request.data(), request.size())) return;
    platform::WriteStreamText(stdout, "Received : \n");
    zmq::message_t reply;
    if (!bus.socket->Receive(&reply)) {
        // No reply within the bound, or the peer went away (or was sent
        // away) before it answered: either way none will come.
        RecreateRequestSocket();
        return;
    }
    HandleReply(static_cast<const uint8_t*>(reply.data()), reply.size());
}

bool CRegister::BuildRequest() {
    std::string sealed;
    if (!BuildRegistrationRequest(hostId, hostVersion, &sealed)) return false;
    request = std::move(sealed);
    return true;
}

void CRegister::HandleReply(const uint8_t* data, size_t size) {
    if (data == nullptr) return;
    if (ReadRegistrationReply(data, size, &decoder) == ReplyReading::Decoded) {
        IpcHead head;
        decoder.GetHead(&head);
        registered = head.result != 0;
        shared.registered.store(registered);
    }
    // Whether or not it decoded, the ports follow the decoder's texts.
    CChannelContext& channels = CChannelContext::Instance();
    channels.SetPolicyPort(decoder.GetSubscribePolicy());
    channels.SetDataPort(decoder.GetSendData());
    channels.SetPolicyStatePort(decoder.GetReportPolicyState());
    channels.SetHostToken(CChannelContext::MakeNameToken(hostId));
}
