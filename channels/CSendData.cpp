#include "channels/CSendData.h"

#include <cstring>
#include <map>

#include "channels/CChannelContext.h"
#include "host/CClientFacade.h"
#include "logmodule/IpcLogAdapter.h"

namespace {
constexpr uint32_t kNarrowType = 4;
constexpr uint32_t kWideType = 5;
constexpr uint32_t kUtf16BlobType = 9;
constexpr const char* kChannelName = "log";

IpcHead MakeHead(const IpcHead& headTemplate, uint32_t type) {
    IpcHead head = headTemplate;
    head.type = type;
    head.flag = 1;
    head.result = 0;
    return head;
}
}  // namespace

bool CSendData::EnsureStarted() {
    CClientFacade* facade = CClientFacade::GetInstance();
    if (!facade->IsRegistered()) return false;
    if (started) return true;
    std::string port = CChannelContext::Instance().GetDataPort();
    if (port.empty()) port = kDefaultDataPort;
    IpcLogAdapter* adapter = facade->GetLogAdapter();
    if (adapter != nullptr)
        adapter->StartData(CChannelContext::MakeEndpoint(port),
                           CChannelContext::MakeNameToken(kChannelName), IpcLogAdapter::kDataSlot);
    started = true;  // not tried again, even when the opening failed
    return true;
}

bool CSendData::Send(const std::string& record) {
    if (!EnsureStarted()) return false;
    narrowPayload = record;
    std::map<std::string, std::string> body{{kChannelName, narrowPayload}};
    builder.Encode(MakeHead(headTemplate, kNarrowType), body);
    return Write();
}

bool CSendData::Send(const std::u16string& record) {
    if (record.size() > kMaxWideUnits) return false;
    if (!EnsureStarted()) return false;
    widePayload = record;
    std::map<std::string, bsp::BlobValue> body;
    bsp::BlobValue& blob = body[kChannelName];
    std::memset(&blob, 0, sizeof(blob));
    blob.type = kUtf16BlobType;
    blob.length = static_cast<uint32_t>(widePayload.size() * sizeof(char16_t));
    if (blob.length > 0) std::memcpy(blob.data, widePayload.data(), blob.length);
    builder.Encode(MakeHead(headTemplate, kWideType), body);
    return Write();
}

bool CSendData::Write() {
    lastLength = builder.GetLength();
    lastMessage = builder.Build();
    IpcLogAdapter* adapter = CClientFacade::GetInstance()->GetLogAdapter();
    if (adapter == nullptr) return false;
    return adapter->WriteData(lastMessage.get(), lastLength, IpcLogAdapter::kDataSlot);
}
