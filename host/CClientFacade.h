#pragma once
#include <atomic>

class IPolicyCallback;
class IpcLogAdapter;
class CRegister;
class CSendData;
class CReportPolicyState;
class CSubPolicy;

// The one process-wide object behind the exports: it creates each client on
// first use, owns them until Term, and carries the state they share.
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
    IpcLogAdapter* GetLogAdapter() const { return logAdapter; }

    // Destroys adapter and clients in the order: log adapter, registration
    // client, data sender, policy state reporter, policy subscriber.
    void ReleaseAll();

    bool IsRegistered() const { return registered.load(); }
    void SetRegistered(bool value) { registered.store(value); }
    IPolicyCallback* GetPolicyCallback() const { return policyCallback.load(); }
    void SetPolicyCallback(IPolicyCallback* callback) { policyCallback.store(callback); }

    // After Term the exports refuse work, so nothing reaches a destroyed client.
    bool IsTerminated() const { return terminated.load(); }
    void MarkTerminated() { terminated.store(true); }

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
    // Read by the receive loop and the senders on other threads.
    std::atomic<bool> registered{false};
    std::atomic<IPolicyCallback*> policyCallback{nullptr};
    std::atomic<bool> terminated{false};
};
