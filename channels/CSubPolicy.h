#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "channels/BusSocket.h"
#include "channels/ClientShared.h"
#include "encoding/CUnSerializePolicy.h"

struct PolicyInfo;

// The policy subscriber: connects, subscribes to the host token and runs the
// receive loop on the thread that called SubPolicy until Term stops it.
class CSubPolicy {
public:
    static constexpr int kDefaultReceiveTimeoutMs = 300000;
    static constexpr int kPauseAfterPolicyMs = 1000;

    // Reads the registered flag and the host's callback from `shared`. The
    // loop rests `pauseAfterPolicyMs` after each publication (unit tests
    // shorten it).
    explicit CSubPolicy(ClientShared& shared, int pauseAfterPolicyMs = kPauseAfterPolicyMs);
    // Stops a running loop and waits for it to leave before closing the socket.
    ~CSubPolicy();

    // The subscription step, then the receive loop. False when no subscription
    // can be made, when a loop already runs on another thread, and after Term
    // has stopped the loop.
    bool SubPolicy();

    // Asks the loop to leave; it does so once the delivery under way, if any,
    // has returned. Safe on the loop's own thread (from OnPolicy).
    void RequestStop();
    // Asks the loop to leave (also out of a receive or a pause) and waits
    // until it has; a SubPolicy call made afterwards is refused.
    void Stop();

    // Tests shorten the five-minute silence after which the host is notified.
    static void SetReceiveTimeoutForTesting(int milliseconds);

private:
    bool Subscribe();
    void RunLoop();
    void ReceiveOnce();
    void Handle(const uint8_t* bytes, size_t length);
    void Deliver(const PolicyInfo& info);
    void Pause();
    bool StopRequested() const { return stopRequested.load(); }

    ClientShared& shared;
    const int pauseAfterPolicyMs;
    CUnSerializePolicy decoder;
    BusEndpoint bus;
    std::string port;
    bool connected = false;
    std::string topic;

    std::atomic<bool> stopRequested{false};
    std::mutex loopMutex;
    std::condition_variable loopChanged;
    bool loopRunning = false;
};
