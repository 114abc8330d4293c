// The six exports. Each passes the gate, runs EnsureLogReady, copies its
// arguments into owned values (SendData only views its record: it is copied
// once, into the log module's buffer), gets its client and returns the client's
// result; nothing escapes to the host but the one-byte result.
#include <string>
#include <string_view>

#include "channels/CRegister.h"
#include "channels/CReportPolicyState.h"
#include "channels/CSendData.h"
#include "channels/CSubPolicy.h"
#include "channels/ExportThread.h"
#include "channels/PolicyCallbackCall.h"
#include "host/CClientFacade.h"
#include "logmodule/IpcLogAdapter.h"
#include "qorclient.h"

// On Windows the module-definition file (host/qorclient.def) names the
// exports and their ordinals; elsewhere the symbols' visibility does.
#ifdef _WIN32
#define QOR_EXPORT extern "C"
#else
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// A null pointer with length 0 is an empty text; a negative length, or a null
// pointer with a positive one, is refused.
template <typename Unit>
bool CopyText(const Unit* data, int32_t length, std::basic_string<Unit>* out) {
    if (length < 0) return false;
    if (length > 0 && data == nullptr) return false;
    out->assign(data, size_t(length));  // null only with length 0
    return true;
}

// CopyText's rules for a text used only during the call.
bool ViewText(const char* data, int32_t length, std::string_view* out) {
    if (length < 0) return false;
    if (length > 0 && data == nullptr) return false;
    *out = std::string_view(data, size_t(length));
    return true;
}

// Whether the calling thread, marked inside an export by `scope`, may enter
// one at all. Refused, before anything is touched: in a forked child; on a
// thread that was inside an export already (a signal handler that
// interrupted it; the log module's code it called, its initialisers and
// finalisers included), where the call would wait for or use what the
// interrupted one holds. OnPolicy is the exception: the receive loop lets
// the host call in from there.
bool MayEnter(const ExportThread::Scope& scope) {
    return scope.WasOutside() && !CClientFacade::InForkedChild();
}

// One export's passage through the gate: refused on a thread that may not
// enter, and once Term has begun.
class ExportCall {
public:
    ExportCall() : ExportCall(false) {}
    ~ExportCall() {
        if (admitted) facade->Gate().Leave();
    }
    ExportCall(const ExportCall&) = delete;
    ExportCall& operator=(const ExportCall&) = delete;

    // Runs the once-only step; null when refused.
    CClientFacade* Prepare() {
        if (!admitted) return nullptr;
        facade->EnsureLogReady();
        return facade;
    }

protected:
    // `judged`: the caller has judged (and marked) the thread itself.
    explicit ExportCall(bool judged)
        : mayEnter(judged || MayEnter(onThisThread)),
          facade(mayEnter ? CClientFacade::GetInstance() : nullptr),
          admitted(mayEnter && facade->Gate().Enter()) {}

private:
    ExportThread::Scope onThisThread;
    bool mayEnter;
    CClientFacade* facade;
    bool admitted;
};

// SubPolicy's passage: the thread was judged and marked for the whole export,
// the release after a loop that OnPolicy's Term ended included.
class SubscribeCall : public ExportCall {
public:
    SubscribeCall() : ExportCall(true) {}
};

// The subscription step and the receive loop. A Term made from OnPolicy
// leaves the release to this call, once its loop has left and it has left
// the gate.
class LoopCall {
public:
    LoopCall(CExportGate& gate, bool* completeTerm) : gate(gate), completeTerm(completeTerm) {
        gate.EnterLoop();
    }
    ~LoopCall() { *completeTerm = gate.LeaveLoop(); }
    LoopCall(const LoopCall&) = delete;
    LoopCall& operator=(const LoopCall&) = delete;

private:
    CExportGate& gate;
    bool* completeTerm;
};

bool Subscribe(IPolicyCallback* callback, bool* completeTerm) {
    SubscribeCall call;
    CClientFacade* facade = call.Prepare();
    if (facade == nullptr) return false;
    facade->SetPolicyCallback(callback);
    CSubPolicy* subscriber = facade->GetSubPolicy();
    LoopCall loop(facade->Gate(), completeTerm);
    return subscriber->SubPolicy();
}

}  // namespace

QOR_EXPORT bool Register(const char* id, int32_t idLength, const char* version,
                         int32_t versionLength) {
    try {
        ExportCall call;
        CClientFacade* facade = call.Prepare();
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
    ExportThread::Scope onThisThread;
    if (!MayEnter(onThisThread)) return false;
    // An object without a table or without OnPolicy in it would be called
    // on the loop's thread at the first policy: it is never stored.
    if (!CallableOrNull(callback)) return false;
    bool completeTerm = false;
    bool result = false;
    try {
        result = Subscribe(callback, &completeTerm);
    } catch (...) {
        result = false;
    }
    if (!completeTerm) return result;
    try {
        CClientFacade::GetInstance()->CompleteTerm();
    } catch (...) {
    }
    return result;
}

QOR_EXPORT bool SendData(const char* data, int32_t length) {
    try {
        ExportCall call;
        CClientFacade* facade = call.Prepare();
        if (facade == nullptr) return false;
        // The record goes from the host's bytes into the module's buffer in
        // one copy; it is not kept anywhere else.
        std::string_view record;
        if (!ViewText(data, length, &record)) return false;
        return facade->GetDataSender()->Send(record);
    } catch (...) {
        return false;
    }
}

QOR_EXPORT bool SendDataW(const uint16_t* data, int32_t length) {
    try {
        ExportCall call;
        CClientFacade* facade = call.Prepare();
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
        ExportCall call;
        CClientFacade* facade = call.Prepare();
        if (facade == nullptr) return false;
        std::string timeText;
        if (!CopyText(time, timeLength, &timeText)) return false;
        return facade->GetPolicyStateReporter()->SendPolicyState(policyId, version, state,
                                                                 timeText);
    } catch (...) {
        return false;
    }
}

// Refused like the other exports on a thread that may not enter. Refused
// too where it could unmap code that is running or wait for its own thread:
// called from the log module's code (its threads included), or while the
// module's close runs (the close may be waiting for the caller). From
// OnPolicy it ends the loop, and SubPolicy releases before it returns.
QOR_EXPORT bool Term(void) {
    const void* caller = __builtin_return_address(0);
    ExportThread::Scope onThisThread;
    if (!MayEnter(onThisThread)) return false;
    if (IpcLogAdapter::CloseUnderWay() || IpcLogAdapter::InModuleCode(caller)) return false;
    try {
        CClientFacade::GetInstance()->Terminate();
    } catch (...) {
    }
    return false;
}
