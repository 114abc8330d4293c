#include "channels/CSendData.h"

#include <cstring>

#include "channels/CChannelContext.h"

namespace {
constexpr uint32_t kUtf16BlobType = 9;
}  // namespace

std::string CSendData::DataPort() {
    std::string port = CChannelContext::Instance().GetDataPort();
    return port.empty() ? kDefaultDataPort : port;
}

template <typename Pair>
bool CSendData::Write(const IpcHead& head, const Pair& pair) {
    return channel.WriteWith([&](uint8_t* buffer, uint32_t room, uint32_t* length) {
        *length = CSerialize::EncodeInto(buffer, room, head, &pair, 1);
        return *length != 0;
    });
}

bool CSendData::Send(std::string_view record) {
    if (!channel.EnsureSlotOpen()) return false;
    // A record longer than a length field holds, up to its first zero byte,
    // is refused whole: the message would otherwise go out without "log".
    return Write(narrowHead, TextPair{"log", record});
}

bool CSendData::Send(const std::u16string& record) {
    if (record.size() > kMaxWideUnits) return false;
    if (!channel.EnsureSlotOpen()) return false;
    bsp::BlobValue blob;
    std::memset(&blob, 0, sizeof(blob));
    blob.type = kUtf16BlobType;
    blob.length = static_cast<uint32_t>(record.size() * sizeof(char16_t));
    if (blob.length > 0) std::memcpy(blob.data, record.data(), blob.length);
    return Write(wideHead, BlobPair{"log", &blob});
}
