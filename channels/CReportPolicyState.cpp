#include "channels/CReportPolicyState.h"

#include <map>

#include "channels/CChannelContext.h"

namespace {
constexpr uint32_t kPolicyStateType = 3;
}  // namespace

// The reporter has no default of its own: the channel context's applies.
std::string CReportPolicyState::PolicyStatePort() {
    return CChannelContext::Instance().GetPolicyStatePort();
}

bool CReportPolicyState::SendPolicyState(int32_t policyId, int32_t version, int32_t state,
                                         const std::string& time) {
    if (!channel.EnsureSlotOpen()) return false;
    idText = std::to_string(policyId);
    versionText = std::to_string(version);
    stateText = std::to_string(state);
    timeText = time;

    std::map<std::string, std::string> body{
        {"id", idText}, {"version", versionText}, {"state", stateText}, {"time", timeText}};
    // A time longer than a length field holds, up to its first zero byte, is
    // refused whole: the report would otherwise go out without "time".
    if (!builder.Encode(PlainHead(headTemplate, kPolicyStateType), body)) return false;
    lastLength = builder.GetLength();
    lastMessage = builder.Build();

    return channel.Write(lastMessage.get(), lastLength);
}
