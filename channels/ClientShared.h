#pragma once
#include <atomic>

class IPolicyCallback;
class IpcLogAdapter;

// What the clients share with the facade that owns them: the facade holds one
// and hands it to each client it creates, so no client reaches back to the
// facade. Read by the receive loop and the senders on other threads.
struct ClientShared {
    // The verdict of the last registration reply that decoded.
    std::atomic<bool> registered{false};
    // The host's callback, replaced by every SubPolicy call.
    std::atomic<IPolicyCallback*> policyCallback{nullptr};
    // The facade's log adapter, set when the facade creates it and cleared
    // before the facade destroys it; null until then.
    std::atomic<IpcLogAdapter*> logAdapter{nullptr};
};
