#pragma once
#include "channels/ClientShared.h"
#include "host/ExportGate.h"

class IPolicyCallback;
class IpcLogAdapter;
class CRegister;
class CSendData;
class CReportPolicyState;
class CSubPolicy;

// The one process-wide object behind the exports: it creates each client on
// first use, owns them until Term, and carries the state they share (handed
// to each client as it is created).
class CClientFacade {
public:
    static CClientFacade* GetInstance();
    // Releases the facade record alone (at unload); clients that Term did not
    // destroy are left to the end of the process.
    static void ReleaseInstance();

    // Once per process: create the log adapter and let it load the module.
    void EnsureLogReady();

    CRegister* GetRegisterClient();
    CSendData* GetDataSender();
    CReportPolicyState* GetPolicyStateReporter();
    CSubPolicy* GetSubPolicy();
    IpcLogAdapter* GetLogAdapter() const { return shared.logAdapter.load(); }

    // Destroys adapter and clients in the order: log adapter, registration
    // client, data sender, policy state reporter, policy subscriber.
    void ReleaseAll();

    // Every export passes the gate; once Term has begun it admits none.
    CExportGate& Gate() { return gate; }
    // Term: refuse every export from now on, wait for the calls in flight
    // but the receive loop, stop the loop and wait for it to leave, then
    // release. Made from OnPolicy it only asks the loop to stop, and the
    // SubPolicy call of that loop completes it (CompleteTerm).
    void Terminate();
    // The end of Term: waits until no export is inside, then releases.
    void CompleteTerm();

    bool IsRegistered() const { return shared.registered.load(); }
    IPolicyCallback* GetPolicyCallback() const { return shared.policyCallback.load(); }
    void SetPolicyCallback(IPolicyCallback* callback) { shared.policyCallback.store(callback); }

private:
    CClientFacade() = default;
    ~CClientFacade() = default;

    // Plain owning pointers: Term destroys them explicitly, and unloading must
    // not (a receive loop may still be running on a host thread).
    IpcLogAdapter* logAdapter = nullptr;
    CRegister* registerClient = nullptr;
    CSendData* dataSender = nullptr;
    CReportPolicyState* policyStateReporter = nullptr;
    CSubPolicy* subPolicy = nullptr;
    // The registered flag, the host's callback and a view of logAdapter: read
    // by the receive loop and the senders on other threads.
    ClientShared shared;
    CExportGate gate;
};
