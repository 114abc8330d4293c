#include "channels/RegistrationExchange.h"

#include <map>
#include <memory>

#include "channels/CChannelContext.h"
#include "encoding/CSerialize.h"
#include "encoding/IpcHead.h"

namespace {
constexpr int kLingerMs = 0;  // a request still queued at teardown is dropped

const std::string& RegisterToken() {
    static const std::string token = CChannelContext::MakeNameToken("register");
    return token;
}
}  // namespace

bool BuildRegistrationRequest(const std::string& id, const std::string& version,
                              std::string* frame) {
    CSerialize builder;
    // In the body's key order: "ID" before "Version".
    const std::map<std::string, std::string> body{{"ID", id}, {"Version", version}};
    if (!builder.Encode(PlainHead(IpcHead(), MessageKind::RegisterRequest), body)) return false;
    std::unique_ptr<uint8_t[]> plain = builder.Build();
    if (!plain) return false;
    std::unique_ptr<uint8_t[]> sealed;
    uint64_t sealedLength = 0;
    if (CChannelContext::Instance().SealMessage(RegisterToken(), plain.get(), builder.GetLength(),
                                                &sealed, &sealedLength) != 0)
        return false;
    frame->assign(reinterpret_cast<const char*>(sealed.get()), sealedLength);
    return true;
}

ReplyReading ReadRegistrationReply(const uint8_t* frame, size_t size,
                                   CUnSerializeRegister* decoder) {
    std::unique_ptr<uint8_t[]> opened;
    uint64_t openedLength = 0;
    if (CChannelContext::Instance().OpenMessage(RegisterToken(), frame, size, &opened,
                                                &openedLength) != 0)
        return ReplyReading::DoesNotOpen;
    if (!decoder->UnSerialize(opened.get(), static_cast<uint32_t>(openedLength)))
        return ReplyReading::DoesNotDecode;
    return ReplyReading::Decoded;
}

bool PrepareRequestSocket(BusSocket& socket, int boundMs) noexcept {
    try {
        socket.SetOption(ZMQ_RCVTIMEO, boundMs);
        socket.SetOption(ZMQ_SNDTIMEO, boundMs);
        socket.SetOption(ZMQ_LINGER, kLingerMs);
        socket.GuardAgainstPeer();
        return true;
    } catch (...) {
        return false;
    }
}
