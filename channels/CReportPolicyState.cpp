#include "channels/CReportPolicyState.h"

#include <map>

#include "channels/CChannelContext.h"
#include "host/CClientFacade.h"
#include "logmodule/IpcLogAdapter.h"

namespace {
constexpr uint32_t kPolicyStateType = 3;
constexpr const char* kChannelName = "policystate";
}  // namespace

bool CReportPolicyState::EnsureStarted() {
    CClientFacade* facade = CClientFacade::GetInstance();
    if (!facade->IsRegistered()) return false;
    if (started) return true;
    std::string port = CChannelContext::Instance().GetPolicyStatePort();
    IpcLogAdapter* adapter = facade->GetLogAdapter();
    if (adapter != nullptr)
        adapter->StartData(CChannelContext::MakeEndpoint(port),
                           CChannelContext::MakeNameToken(kChannelName),
                           IpcLogAdapter::kPolicyStateSlot);
    started = true;
    return true;
}

bool CReportPolicyState::SendPolicyState(int32_t policyId, int32_t version, int32_t state,
                                         const std::string& time) {
    if (!EnsureStarted()) return false;
    idText = std::to_string(policyId);
    versionText = std::to_string(version);
    stateText = std::to_string(state);
    timeText = time;

    IpcHead head = headTemplate;
    head.type = kPolicyStateType;
    head.flag = 1;
    head.result = 0;
    std::map<std::string, std::string> body{
        {"id", idText}, {"version", versionText}, {"state", stateText}, {"time", timeText}};
    builder.Encode(head, body);
    lastLength = builder.GetLength();
    lastMessage = builder.Build();

    IpcLogAdapter* adapter = CClientFacade::GetInstance()->GetLogAdapter();
    if (adapter == nullptr) return false;
    return adapter->WriteData(lastMessage.get(), lastLength, IpcLogAdapter::kPolicyStateSlot);
}
