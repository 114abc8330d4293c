#include "channels/CRegister.h"

#include <cstdio>
#include <map>

#include "channels/CChannelContext.h"
#include "channels/DataChannel.h"
#include "host/CClientFacade.h"

namespace {
constexpr uint32_t kRegisterRequestType = 1;
}

CRegister::CRegister() : bus(BusEndpoint::Create(zmq::socket_type::req)) {}

bool CRegister::OpenRequestSocket() {
    if (!bus.Usable()) return false;
    bus.socket->SetOption(ZMQ_RCVTIMEO, kReplyTimeoutMs);
    bus.socket->SetOption(ZMQ_SNDTIMEO, kSendTimeoutMs);
    bus.socket->SetOption(ZMQ_LINGER, kLingerMs);
    bus.socket->Connect(CChannelContext::MakeEndpoint(registerPort));
    return true;
}

bool CRegister::InitService() {
    if (registerPort.empty()) registerPort = CChannelContext::GetChannelPort("Register");
    try {
        connected = OpenRequestSocket();
    } catch (const zmq::error_t&) {
        connected = false;
    }
    return connected;
}

// A request socket that gave up waiting refuses the next send: start over
// with a fresh one, connected again only if the first connect succeeded.
void CRegister::RecreateRequestSocket() {
    if (!bus.Usable()) return;
    try {
        bus.socket.reset();
        bus.socket = std::make_unique<BusSocket>(*bus.context, zmq::socket_type::req);
        if (connected) OpenRequestSocket();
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

void CRegister::DoWork() {
    if (!bus.Usable()) return;
    try {
        bus.socket->Send(requestBuffer.get(), static_cast<size_t>(requestLength));
        std::fputs("Received : \n", stdout);
        std::fflush(stdout);
        zmq::message_t reply;
        if (!bus.socket->Receive(&reply)) {
            RecreateRequestSocket();  // no reply within the bound: nothing arrived
            return;
        }
        HandleReply(static_cast<const uint8_t*>(reply.data()), reply.size());
    } catch (const zmq::error_t&) {
        RecreateRequestSocket();
    } catch (...) {
    }
}

bool CRegister::BuildRequest() {
    std::map<std::string, std::string> body{{"ID", hostId}, {"Version", hostVersion}};
    if (!builder.Encode(PlainHead(IpcHead(), kRegisterRequestType), body)) return false;
    requestLength = static_cast<int32_t>(builder.GetLength());
    std::unique_ptr<uint8_t[]> plain = builder.Build();

    requestToken = CChannelContext::MakeNameToken("register");
    std::unique_ptr<uint8_t[]> sealed;
    uint64_t sealedLength = 0;
    CChannelContext::Instance().SealMessage(
        requestToken, plain.get(), static_cast<uint64_t>(requestLength), &sealed, &sealedLength);
    requestBuffer = std::move(sealed);
    requestLength = static_cast<int32_t>(sealedLength);
    return true;
}

void CRegister::HandleReply(const uint8_t* data, size_t size) {
    if (data == nullptr) return;
    CChannelContext& channels = CChannelContext::Instance();
    std::unique_ptr<uint8_t[]> opened;
    uint64_t openedLength = 0;
    channels.OpenMessage(requestToken, data, size, &opened, &openedLength);
    if (decoder.UnSerialize(opened.get(), static_cast<uint32_t>(openedLength))) {
        IpcHead head;
        decoder.GetHead(&head);
        registered = head.result != 0;
        CClientFacade::GetInstance()->SetRegistered(registered);
    }
    opened.reset();
    // Whether or not it decoded, the ports follow the decoder's texts.
    channels.SetPolicyPort(decoder.GetSubscribePolicy());
    channels.SetDataPort(decoder.GetSendData());
    channels.SetPolicyStatePort(decoder.GetReportPolicyState());
    channels.SetHostToken(CChannelContext::MakeNameToken(hostId));
}
