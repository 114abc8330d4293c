#pragma once
#include <string>

#include "encoding/CUnSerialize.h"

// The registration reply: the three channel ports, as decimal text. The verdict
// is the header's result field (GetHead).
class CUnSerializeRegister final : public CUnSerialize {
public:
    CUnSerializeRegister() = default;
    ~CUnSerializeRegister() = default;

    std::string GetSubscribePolicy() const { return subscribePolicy; }
    std::string GetSendData() const { return sendData; }
    std::string GetReportPolicyState() const { return reportPolicyState; }

protected:
    void Resolve(const IpcHead& head, bsp::BStruct& bstruct) override;

private:
    std::string subscribePolicy;
    std::string sendData;
    std::string reportPolicyState;
};
