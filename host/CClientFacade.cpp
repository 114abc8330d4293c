#include "host/CClientFacade.h"

#include "channels/CRegister.h"
#include "channels/CReportPolicyState.h"
#include "channels/CSendData.h"
#include "channels/CSubPolicy.h"
#include "logmodule/IpcLogAdapter.h"

namespace {
// The process-wide facade pointer and the once-only log flag.
CClientFacade* facadeInstance = nullptr;
bool logReady = false;

template <typename T>
void Destroy(T*& field) {
    delete field;
    field = nullptr;
}
}  // namespace

CClientFacade* CClientFacade::GetInstance() {
    if (facadeInstance == nullptr) facadeInstance = new CClientFacade();
    return facadeInstance;
}

void CClientFacade::ReleaseInstance() {
    delete GetInstance();
    facadeInstance = nullptr;
}

void CClientFacade::EnsureLogReady() {
    if (logReady) return;
    logAdapter = new IpcLogAdapter();
    shared.logAdapter.store(logAdapter);
    logAdapter->LoadModule();  // a failed loading leaves an adapter whose operations fail
    logReady = true;
}

CRegister* CClientFacade::GetRegisterClient() {
    if (registerClient == nullptr) {
        registerClient = new CRegister(shared);
        registerClient->InitService();  // once, whatever it says
    }
    return registerClient;
}

CSendData* CClientFacade::GetDataSender() {
    if (dataSender == nullptr) dataSender = new CSendData(shared);
    return dataSender;
}

CReportPolicyState* CClientFacade::GetPolicyStateReporter() {
    if (policyStateReporter == nullptr) policyStateReporter = new CReportPolicyState(shared);
    return policyStateReporter;
}

CSubPolicy* CClientFacade::GetSubPolicy() {
    if (subPolicy == nullptr) subPolicy = new CSubPolicy(shared);
    return subPolicy;
}

void CClientFacade::Terminate() {
    switch (gate.BeginTerm()) {
        case CExportGate::TermRole::kRelease:
            // No call but a SubPolicy in its loop is inside now, and none can
            // come in: the subscriber pointer is settled.
            gate.WaitUntilOnlyLoopsInside();
            if (subPolicy != nullptr) subPolicy->Stop();
            CompleteTerm();
            return;
        case CExportGate::TermRole::kAfterLoop:
            subPolicy->RequestStop();  // this thread runs the loop: it cannot wait for it
            return;
        case CExportGate::TermRole::kNothing:
            return;
    }
}

void CClientFacade::CompleteTerm() {
    gate.WaitUntilNoneInside();
    try {
        EnsureLogReady();  // Term as the first call still loads and unloads the module
    } catch (...) {
    }
    ReleaseAll();
    gate.MarkReleased();
}

void CClientFacade::ReleaseAll() {
    shared.logAdapter.store(nullptr);  // no client may reach the adapter from here on
    Destroy(logAdapter);
    Destroy(registerClient);
    Destroy(dataSender);
    Destroy(policyStateReporter);
    Destroy(subPolicy);
}
