// The six exports. Each runs EnsureLogReady, copies its arguments into owned
// values, gets its client and returns the client's result; nothing escapes to
// the host but the one-byte result.
#include <string>

#include "channels/CRegister.h"
#include "channels/CReportPolicyState.h"
#include "channels/CSendData.h"
#include "channels/CSubPolicy.h"
#include "host/CClientFacade.h"
#include "qorclient.h"

#define QOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A null pointer with length 0 is an empty text; a negative length, or a null
// pointer with a positive one, is refused.
template <typename Unit>
bool CopyText(const Unit* data, int32_t length, std::basic_string<Unit>* out) {
    if (length < 0) return false;
    if (length > 0 && data == nullptr) return false;
    out->assign(data == nullptr ? nullptr : data, data == nullptr ? 0 : size_t(length));
    return true;
}

// Gets the facade and runs the once-only step; null once Term has run.
CClientFacade* Prepare() {
    CClientFacade* facade = CClientFacade::GetInstance();
    if (facade->IsTerminated()) return nullptr;
    facade->EnsureLogReady();
    return facade;
}

}  // namespace

QOR_EXPORT bool Register(const char* id, int32_t idLength, const char* version,
                         int32_t versionLength) {
    try {
        CClientFacade* facade = Prepare();
        if (facade == nullptr) return false;
        std::string idText, versionText;
        if (!CopyText(id, idLength, &idText) || !CopyText(version, versionLength, &versionText))
            return false;
        return facade->GetRegisterClient()->Register(idText, versionText);
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool SubPolicy(void* /*reserved*/, IPolicyCallback* callback) {
    try {
        CClientFacade* facade = Prepare();
        if (facade == nullptr) return false;
        facade->SetPolicyCallback(callback);
        return facade->GetSubPolicy()->SubPolicy();
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool SendData(const char* data, int32_t length) {
    try {
        CClientFacade* facade = Prepare();
        if (facade == nullptr) return false;
        std::string record;
        if (!CopyText(data, length, &record)) return false;
        return facade->GetDataSender()->Send(record);
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool SendDataW(const uint16_t* data, int32_t length) {
    try {
        CClientFacade* facade = Prepare();
        if (facade == nullptr) return false;
        std::u16string record;
        if (!CopyText(reinterpret_cast<const char16_t*>(data), length, &record)) return false;
        return facade->GetDataSender()->Send(record);
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool SendPolicyState(int32_t policyId, int32_t version, int32_t state, const char* time,
                                int32_t timeLength) {
    try {
        CClientFacade* facade = Prepare();
        if (facade == nullptr) return false;
        std::string timeText;
        if (!CopyText(time, timeLength, &timeText)) return false;
        return facade->GetPolicyStateReporter()->SendPolicyState(policyId, version, state,
                                                                 timeText);
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool Term(void) {
    try {
        CClientFacade* facade = CClientFacade::GetInstance();
        if (!facade->IsTerminated()) facade->EnsureLogReady();
        facade->ReleaseAll();
        facade->MarkTerminated();
    } catch (...) {
    }
    return false;
}
