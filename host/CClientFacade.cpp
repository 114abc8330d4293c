#include "host/CClientFacade.h"

#include "channels/CRegister.h"
#include "channels/CReportPolicyState.h"
#include "channels/CSendData.h"
#include "channels/CSubPolicy.h"
#include "logmodule/IpcLogAdapter.h"

namespace {
// The lock the facade is made under, and whether any export has begun to
// make it.
std::mutex facadeCreation;
std::atomic<bool> facadeRequested{false};

template <typename T>
void Destroy(std::atomic<T*>& field) {
    delete field.exchange(nullptr);
}
}  // namespace

CClientFacade* CClientFacade::MakeInstance() {
    facadeRequested.store(true);
    std::lock_guard<std::mutex> lock(facadeCreation);
    CClientFacade* facade = instance.load(std::memory_order_relaxed);
    if (facade == nullptr) {
        facade = new CClientFacade();
        instance.store(facade, std::memory_order_release);
    }
    return facade;
}

void CClientFacade::ReleaseInstance() {
    delete GetInstance();
    instance.store(nullptr);
}

// A child forked before any export ran shares nothing with its parent's
// threads and may use the library as a fresh process would.
void CClientFacade::MarkForkedChild() {
    if (facadeRequested.load(std::memory_order_relaxed))
        forkedChild.store(true, std::memory_order_relaxed);
}

void CClientFacade::MakeLogReady() {
    std::lock_guard<std::mutex> lock(creation);
    if (logReady.load(std::memory_order_relaxed)) return;
    logAdapter = new IpcLogAdapter();
    shared.logAdapter.store(logAdapter);
    logAdapter->LoadModule();  // a failed loading leaves an adapter whose operations fail
    logReady.store(true, std::memory_order_release);
}

template <typename T, typename Make>
T* CClientFacade::GetOrMake(std::atomic<T*>& field, Make make) {
    T* client = field.load(std::memory_order_acquire);
    if (client != nullptr) return client;
    std::lock_guard<std::mutex> lock(creation);
    client = field.load(std::memory_order_relaxed);
    if (client == nullptr) {
        client = make();
        field.store(client, std::memory_order_release);
    }
    return client;
}

CRegister* CClientFacade::GetRegisterClient() {
    return GetOrMake(registerClient, [this] {
        auto* client = new CRegister(shared);
        client->InitService();  // once, whatever it says
        return client;
    });
}

CSendData* CClientFacade::MakeDataSender() {
    return GetOrMake(dataSender, [this] { return new CSendData(shared); });
}

CReportPolicyState* CClientFacade::GetPolicyStateReporter() {
    return GetOrMake(policyStateReporter, [this] { return new CReportPolicyState(shared); });
}

CSubPolicy* CClientFacade::GetSubPolicy() {
    return GetOrMake(subPolicy, [this] { return new CSubPolicy(shared); });
}

void CClientFacade::Terminate() {
    switch (gate.BeginTerm()) {
        case CExportGate::TermRole::kRelease: {
            // No call but a SubPolicy in its loop is inside now, and none can
            // come in: the subscriber pointer is settled.
            gate.WaitUntilOnlyLoopsInside();
            CSubPolicy* subscriber = subPolicy.load();
            if (subscriber != nullptr) subscriber->Stop();
            CompleteTerm();
            return;
        }
        case CExportGate::TermRole::kAfterLoop:
            // This thread runs the loop: it cannot wait for it.
            subPolicy.load()->RequestStop();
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
    delete logAdapter;
    logAdapter = nullptr;
    Destroy(registerClient);
    Destroy(dataSender);
    Destroy(policyStateReporter);
    Destroy(subPolicy);
}
