#include "channels/CSubPolicy.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "channels/CChannelContext.h"
#include "channels/ExportThread.h"
#include "channels/PolicyCallbackCall.h"
#include "channels/PolicyInfoBuilder.h"
#include "qorclient.h"

namespace {
std::atomic<int> receiveTimeoutMs{CSubPolicy::kDefaultReceiveTimeoutMs};

// Frames after the ones a publication is read for belong to that same message
// (parts arrive together): they are dropped, so that the next receive starts
// at the next message's topic.
void DiscardRestOfMessage(BusSocket& socket, const zmq::message_t& last) {
    bool more = last.more();
    while (more) {
        zmq::message_t extra;
        if (!socket.Receive(&extra)) return;
        more = extra.more();
    }
}
}  // namespace

void CSubPolicy::SetReceiveTimeoutForTesting(int milliseconds) {
    receiveTimeoutMs.store(milliseconds);
}

CSubPolicy::CSubPolicy(ClientShared& clientShared, int pauseMs)
    : shared(clientShared),
      pauseAfterPolicyMs(pauseMs),
      bus(BusEndpoint::Create(zmq::socket_type::sub)) {}

CSubPolicy::~CSubPolicy() {
    Stop();
    // Members (socket first, then context) go after the loop has left.
}

void CSubPolicy::RequestStop() {
    std::lock_guard<std::mutex> lock(loopMutex);
    stopRequested.store(true);
    loopChanged.notify_all();  // ends a pause
}

void CSubPolicy::Stop() {
    std::unique_lock<std::mutex> lock(loopMutex);
    stopRequested.store(true);
    loopChanged.notify_all();                  // ends a pause
    if (bus.context) bus.context->Shutdown();  // ends a receive with ETERM
    loopChanged.wait(lock, [this] { return !loopRunning; });
}

bool CSubPolicy::SubPolicy() {
    {
        std::lock_guard<std::mutex> lock(loopMutex);
        if (loopRunning || StopRequested()) return false;
        if (!Subscribe()) return false;
        loopRunning = true;
    }
    RunLoop();
    // Last touch of this object: the destructor may run as soon as we unlock.
    std::lock_guard<std::mutex> lock(loopMutex);
    loopRunning = false;
    loopChanged.notify_all();
    return false;
}

bool CSubPolicy::Subscribe() {
    if (connected) return true;
    if (!shared.registered.load()) return false;
    if (!bus.Usable()) return false;
    port = CChannelContext::Instance().GetPolicyPort();
    // A port text that is no port is a connect that fails; the next SubPolicy
    // looks at the port again.
    if (!CChannelContext::IsValidPort(port)) return false;
    try {
        bus.socket->SetOption(ZMQ_RCVTIMEO, receiveTimeoutMs.load());
        // The bus does not connect again after a frame over its ceiling; the
        // peer is guarded against from the first connection on.
        bus.socket->ReconnectWhenDropped();
        bus.socket->Connect(CChannelContext::MakeEndpoint(port));
        topic = CChannelContext::Instance().GetHostToken();
        connected = true;
    } catch (const zmq::error_t&) {
        connected = false;
    }
    return connected;
}

void CSubPolicy::RunLoop() {
    try {
        bus.socket->SetOption(ZMQ_SUBSCRIBE, topic.data(), topic.size() < 4 ? topic.size() : 4);
    } catch (const zmq::error_t&) {
        return;  // no subscription, no loop
    }
    while (!StopRequested()) {
        try {
            ReceiveOnce();
        } catch (...) {
            // A failing receive or delivery is dropped; the loop goes on.
        }
    }
}

void CSubPolicy::ReceiveOnce() {
    zmq::message_t topicFrame;
    bus.socket->Receive(&topicFrame);
    if (StopRequested()) return;
    if (topicFrame.size() == 0) {
        DiscardRestOfMessage(*bus.socket, topicFrame);
        Handle(nullptr, 0);  // a time-out, or an empty publication
        return;
    }
    // A topic without its body is no publication: taking the next message's
    // topic as this body would misread every frame after it.
    if (topicFrame.more()) {
        zmq::message_t body;
        bus.socket->Receive(&body);
        if (StopRequested()) return;
        DiscardRestOfMessage(*bus.socket, body);
        Handle(static_cast<const uint8_t*>(body.data()), body.size());
    }
    Pause();
}

// The peer is still watched while the loop rests, and a dropped connection
// is made again when that is due.
void CSubPolicy::Pause() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(pauseAfterPolicyMs);
    std::unique_lock<std::mutex> lock(loopMutex);
    while (!StopRequested() && Clock::now() < end) {
        const Clock::time_point next =
            std::min(end, Clock::now() + std::chrono::milliseconds(BusSocket::kLookIntervalMs));
        if (loopChanged.wait_until(lock, next, [this] { return StopRequested(); })) return;
        lock.unlock();
        bus.socket->KeepWatch();
        lock.lock();
    }
}

void CSubPolicy::Handle(const uint8_t* bytes, size_t length) {
    if (length == 0) {
        Deliver(PolicyInfoBuilder().Build());
        return;
    }
    std::unique_ptr<uint8_t[]> opened;
    uint64_t openedLength = 0;
    CChannelContext::Instance().OpenMessage(topic, bytes, length, &opened, &openedLength);
    if (!decoder.UnSerialize(opened.get(), static_cast<uint32_t>(openedLength))) return;
    PolicyInfoBuilder builder(decoder);
    Deliver(builder.Build());
}

void CSubPolicy::Deliver(const PolicyInfo& info) {
    IPolicyCallback* callback = shared.policyCallback.load();
    if (callback == nullptr) return;
    ExportThread::HostCode host;  // the host may call the exports from OnPolicy
    CallOnPolicy(callback, &info);
}
