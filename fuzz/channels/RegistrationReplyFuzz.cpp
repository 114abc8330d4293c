// The registration reply as the registration client and the doctor read it
// (ReadRegistrationReply), fed with bytes from the peer. The first byte picks
// the path:
//   0  the rest is the reply frame as it came off the socket
//   1  the rest is a plain reply, sealed first with the shared settings, so
//      that the decoding is reached with input that authenticates
//   2  the rest is an identifier and a version (split at the first zero
//      byte): BuildRegistrationRequest, then the request opened again must
//      carry both
// The decoder starts each input holding a reply read before, so that what a
// failed reading leaves behind is checked too. Key and nonce as in
// channels_open_fuzz: the system root's settings, else random ones.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "channels/CChannelContext.h"
#include "channels/RegistrationExchange.h"
#include "encoding/CBufferPool.h"
#include "encoding/CSerialize.h"
#include "encoding/CUnSerialize.h"
#include "encoding/CUnSerializeRegister.h"
#include "encoding/IpcData.h"
#include "encoding/IpcHead.h"
#include "fuzz/channels/ChannelFuzzSetup.h"
#include "platform/SealSettings.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

const std::string& RegisterToken() {
    static const std::string token = CChannelContext::MakeNameToken("register");
    return token;
}

std::string Seal(const uint8_t* plain, size_t size) {
    std::unique_ptr<uint8_t[]> sealed;
    uint64_t sealedLength = 0;
    CChannelContext::Instance().SealMessage(RegisterToken(), plain, size, &sealed, &sealedLength);
    return std::string(reinterpret_cast<const char*>(sealed.get()), sealedLength);
}

// A decoder that has read a reply with three known ports.
void Prime(CUnSerializeRegister* decoder) {
    static const std::string frame = [] {
        CSerialize builder;
        IpcHead head;
        head.version = 1;
        head.result = 1;
        const std::map<std::string, std::string> ports{
            {"ReportPolicyState", "3"}, {"SendData", "2"}, {"SubscribePolicy", "1"}};
        builder.Encode(head, ports);
        std::unique_ptr<uint8_t[]> plain = builder.Build();
        return Seal(plain.get(), builder.GetLength());
    }();
    Check(ReadRegistrationReply(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(),
                                decoder) == ReplyReading::Decoded);
}

void ReadChecked(const uint8_t* frame, size_t size) {
    CUnSerializeRegister decoder;
    Prime(&decoder);
    const ReplyReading reading = ReadRegistrationReply(frame, size, &decoder);
    if (size > kFrameLimit || size < kFramePrefixSize + kFrameTagSize)
        Check(reading == ReplyReading::DoesNotOpen);
    if (reading == ReplyReading::DoesNotOpen) {
        // The earlier reply's texts stay: the ports follow them.
        Check(decoder.GetSubscribePolicy() == "1" && decoder.GetSendData() == "2" &&
              decoder.GetReportPolicyState() == "3");
        return;
    }
    if (reading != ReplyReading::Decoded) return;
    IpcHead head;
    decoder.GetHead(&head);
    Check(head.version == 1);
    Check(decoder.GetSubscribePolicy().size() < kFrameLimit);
    Check(decoder.GetSendData().size() < kFrameLimit);
    Check(decoder.GetReportPolicyState().size() < kFrameLimit);
}

// The request's two values, as the service reads them.
class RequestReader final : public CUnSerialize {
public:
    std::string id, version;

private:
    void Resolve(const IpcHead&, bsp::BStruct& bstruct) override {
        id = bstruct["ID"].ToString();
        version = bstruct["Version"].ToString();
    }
};

void RequestRoundTrip(const uint8_t* data, size_t size) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t idSize = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    const std::string id(reinterpret_cast<const char*>(data), idSize);
    const std::string version =
        idSize < size ? std::string(reinterpret_cast<const char*>(zero + 1), size - idSize - 1)
                      : std::string();
    std::string frame = "untouched";
    if (!BuildRegistrationRequest(id, version, &frame)) {
        Check(frame == "untouched");
        return;
    }
    std::unique_ptr<uint8_t[]> opened;
    uint64_t openedLength = 0;
    Check(CChannelContext::Instance().OpenMessage(RegisterToken(),
                                                  reinterpret_cast<const uint8_t*>(frame.data()),
                                                  frame.size(), &opened, &openedLength) == 0);
    RequestReader request;
    Check(request.UnSerialize(opened.get(), static_cast<uint32_t>(openedLength)));
    IpcHead head;
    request.GetHead(&head);
    Check(head.type == 1 && head.version == 1);
    // Texts go out cut at their first zero byte, as the wire's texts are.
    Check(request.id == id.substr(0, id.find('\0')));
    Check(request.version == version.substr(0, version.find('\0')));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareChannelsForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 70000) return 0;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    switch (data[0] % 3) {
        case 0:
            ReadChecked(rest, restSize);
            break;
        case 1: {
            const std::string sealed = Seal(rest, restSize);
            ReadChecked(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
            break;
        }
        default:
            RequestRoundTrip(rest, restSize);
            break;
    }
    return 0;
}
