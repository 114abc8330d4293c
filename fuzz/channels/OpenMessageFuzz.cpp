// The receive paths of the two bus clients, fed with bytes from the peer: a
// frame opened with OpenMessage under the test key, then decoded as the
// registration client or the policy subscriber does it. The first byte picks
// the path:
//   0  registration reply frame   (opened under the token of "register")
//   1  policy frame               (opened under a host token, then a PolicyInfo)
//   2  plain message: sealed with SealMessage, opened again (must give back the
//      same bytes), then decoded both ways; this reaches the decoders with
//      input that authenticates.
// The key and nonce come from the system root's sealing settings (the seed
// generator writes them, and seals its frame seeds with them); without such a
// file the target makes random ones, and only path 2 gets past the cipher.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "channels/CChannelContext.h"
#include "channels/PolicyInfoBuilder.h"
#include "encoding/CBufferPool.h"
#include "encoding/CUnSerializePolicy.h"
#include "encoding/CUnSerializeRegister.h"
#include "fuzz/channels/ChannelFuzzSetup.h"
#include "platform/SealSettings.h"

namespace {

const std::string& RegisterToken() {
    static const std::string token = CChannelContext::MakeNameToken("register");
    return token;
}

const std::string& HostToken() {
    static const std::string token = CChannelContext::MakeNameToken("fuzz-host");
    return token;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Opens as the clients do and checks what every caller relies on: an array
// always, empty unless the status is 0, and then exactly 24 bytes shorter.
std::unique_ptr<uint8_t[]> OpenChecked(const std::string& token, const uint8_t* data, size_t size,
                                       uint64_t* length) {
    std::unique_ptr<uint8_t[]> opened;
    *length = 12345;
    const int status = CChannelContext::Instance().OpenMessage(token, data, size, &opened, length);
    Check(opened != nullptr);
    Check(status == 0 || status == -1 || status == -2);
    Check(status == 0 ? *length + 24 == size : *length == 0);
    return opened;
}

void DecodeReply(const uint8_t* message, uint64_t length) {
    CUnSerializeRegister decoder;
    if (!decoder.UnSerialize(message, static_cast<uint32_t>(length))) return;
    IpcHead head;
    decoder.GetHead(&head);
    Check(head.version == 1);
    // Ports are copied texts, each no longer than a value can be.
    Check(decoder.GetSubscribePolicy().size() < 32768);
    Check(decoder.GetSendData().size() < 32768);
    Check(decoder.GetReportPolicyState().size() < 32768);
}

void DecodePolicy(const uint8_t* message, uint64_t length) {
    CUnSerializePolicy decoder;
    if (!decoder.UnSerialize(message, static_cast<uint32_t>(length))) return;
    PolicyInfoBuilder builder(decoder);
    const PolicyInfo info = builder.Build();
    Check(info.reserved.size == 0);
    Check(info.content.size == decoder.GetContent().size());
    Check(info.content.size == 0 ||
          std::memcmp(info.content.data, decoder.GetContent().data(), info.content.size) == 0);
    Check(info.id == PolicyNumber(decoder.GetId()));
    Check(info.isupload == (PolicyNumber(decoder.GetIsUpload()) != 0));
}

void RoundTrip(const uint8_t* plain, size_t size) {
    CChannelContext& context = CChannelContext::Instance();
    std::unique_ptr<uint8_t[]> sealed;
    uint64_t sealedLength = 0;
    const int status = context.SealMessage(RegisterToken(), plain, size, &sealed, &sealedLength);
    Check(sealed != nullptr);
    if (size > kSealedPlainLimit) {
        Check(status == -1 && sealedLength == 0);
        return;
    }
    Check(status == 0 && sealedLength == size + 24);
    Check(std::memcmp(sealed.get(), RegisterToken().data(), 4) == 0);
    uint64_t openedLength = 0;
    std::unique_ptr<uint8_t[]> opened =
        OpenChecked(RegisterToken(), sealed.get(), sealedLength, &openedLength);
    Check(openedLength == size && (size == 0 || std::memcmp(opened.get(), plain, size) == 0));
    DecodeReply(opened.get(), openedLength);
    DecodePolicy(opened.get(), openedLength);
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
    uint64_t length = 0;
    switch (data[0] % 3) {
        case 0: {
            std::unique_ptr<uint8_t[]> opened =
                OpenChecked(RegisterToken(), rest, restSize, &length);
            DecodeReply(opened.get(), length);
            break;
        }
        case 1: {
            std::unique_ptr<uint8_t[]> opened = OpenChecked(HostToken(), rest, restSize, &length);
            DecodePolicy(opened.get(), length);
            break;
        }
        default:
            RoundTrip(rest, restSize);
            break;
    }
    return 0;
}
