#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "channels/ClientShared.h"
#include "channels/DataChannel.h"
#include "encoding/CSerialize.h"
#include "encoding/IpcHead.h"

// The policy state reporter: one plain message of kind 3 per report, on data
// slot 0 of the log module.
class CReportPolicyState {
public:
    explicit CReportPolicyState(ClientShared& shared)
        : channel("policystate", 0, &CReportPolicyState::PolicyStatePort, shared) {}

    bool SendPolicyState(int32_t policyId, int32_t version, int32_t state, const std::string& time);

private:
    static std::string PolicyStatePort();

    IpcHead headTemplate;
    uint32_t lastLength = 0;  // of the last message built
    std::string idText;
    std::string versionText;
    std::string stateText;
    std::string timeText;
    DataChannel channel;  // slot 0
};
