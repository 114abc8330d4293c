#include "channels/CReportPolicyState.h"

#include "channels/CChannelContext.h"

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

    // In the body's key order: "id", "state", "time", "version". A time longer
    // than a length field holds, up to its first zero byte, is refused whole:
    // the report would otherwise go out without "time".
    const TextPair body[] = {
        {"id", idText}, {"state", stateText}, {"time", timeText}, {"version", versionText}};
    const IpcHead head = PlainHead(headTemplate, MessageKind::PolicyState);
    // Built straight into the buffer the log module receives.
    return channel.WriteWith([&](uint8_t* buffer, uint32_t room, uint32_t* length) {
        *length = CSerialize::EncodeInto(buffer, room, head, body, 4);
        lastLength = *length;
        return *length != 0;
    });
}
