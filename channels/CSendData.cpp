#include "channels/CSendData.h"

#include <cstring>
#include <map>

#include "channels/CChannelContext.h"

namespace {
constexpr uint32_t kNarrowType = 4;
constexpr uint32_t kWideType = 5;
constexpr uint32_t kUtf16BlobType = 9;
}  // namespace

std::string CSendData::DataPort() {
    std::string port = CChannelContext::Instance().GetDataPort();
    return port.empty() ? kDefaultDataPort : port;
}

bool CSendData::Send(const std::string& record) {
    if (!channel.EnsureSlotOpen()) return false;
    narrowPayload = record;
    std::map<std::string, std::string> body{{"log", narrowPayload}};
    // A record longer than a length field holds, up to its first zero byte,
    // is refused whole: the message would otherwise go out without "log".
    if (!builder.Encode(PlainHead(headTemplate, kNarrowType), body)) return false;
    return Write();
}

bool CSendData::Send(const std::u16string& record) {
    if (record.size() > kMaxWideUnits) return false;
    if (!channel.EnsureSlotOpen()) return false;
    widePayload = record;
    std::map<std::string, bsp::BlobValue> body;
    bsp::BlobValue& blob = body["log"];
    std::memset(&blob, 0, sizeof(blob));
    blob.type = kUtf16BlobType;
    blob.length = static_cast<uint32_t>(widePayload.size() * sizeof(char16_t));
    if (blob.length > 0) std::memcpy(blob.data, widePayload.data(), blob.length);
    if (!builder.Encode(PlainHead(headTemplate, kWideType), body)) return false;
    return Write();
}

bool CSendData::Write() {
    lastLength = builder.GetLength();
    lastMessage = builder.Build();
    return channel.Write(lastMessage.get(), lastLength);
}
