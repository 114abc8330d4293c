#pragma once
#include <atomic>
#include <mutex>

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
    static CClientFacade* GetInstance() {
        CClientFacade* facade = instance.load(std::memory_order_acquire);
        return facade != nullptr ? facade : MakeInstance();
    }
    // Releases the facade record alone (at unload); clients that Term did not
    // destroy are left to the end of the process.
    static void ReleaseInstance();
    // In the child of a fork() made once an export had run: the clients'
    // sockets, contexts and threads belong to the parent, so the child's
    // library counts as terminated and every export is false at once.
    // Touches no lock and no object.
    static void MarkForkedChild();
    static bool InForkedChild() { return forkedChild.load(std::memory_order_relaxed); }

    // Once per process: create the log adapter and let it load the module.
    // Inline, as the sender's lookup: what every call after the first does.
    void EnsureLogReady() {
        if (!logReady.load(std::memory_order_acquire)) MakeLogReady();
    }

    CRegister* GetRegisterClient();
    CSendData* GetDataSender() {
        CSendData* sender = dataSender.load(std::memory_order_acquire);
        return sender != nullptr ? sender : MakeDataSender();
    }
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

    // The first call's part of GetInstance.
    static CClientFacade* MakeInstance();
    template <typename T, typename Make>
    T* GetOrMake(std::atomic<T*>& field, Make make);
    void MakeLogReady();
    CSendData* MakeDataSender();

    // Owning pointers: Term destroys them explicitly, and unloading must not
    // (a receive loop may still be running on a host thread). Each is made
    // once, under `creation`, whichever threads ask for it first at once;
    // reading a made one takes no lock.
    std::mutex creation;
    std::atomic<bool> logReady{false};  // the once-only log flag
    IpcLogAdapter* logAdapter = nullptr;
    std::atomic<CRegister*> registerClient{nullptr};
    std::atomic<CSendData*> dataSender{nullptr};
    std::atomic<CReportPolicyState*> policyStateReporter{nullptr};
    std::atomic<CSubPolicy*> subPolicy{nullptr};
    // The registered flag, the host's callback and a view of logAdapter: read
    // by the receive loop and the senders on other threads.
    ClientShared shared;
    CExportGate gate;

    // The process-wide facade pointer, made once; and the mark of a forked
    // child's copy of a library that was in use. Members, so that every
    // export's look at them is inline.
    static inline std::atomic<CClientFacade*> instance{nullptr};
    static inline std::atomic<bool> forkedChild{false};
};
