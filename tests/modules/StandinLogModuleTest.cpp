// The stand-in log module, loaded as the library loads it, against a ROUTER
// socket that plays the service's end of the data slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "logmodule/IpcLogModuleAbi.h"
#include "platform/DynamicLibrary.h"

namespace {

// Only so that a broken module fails the test instead of stalling it.
constexpr int kReceiveGuardMs = 10000;
// The length is given because the identity ends in a zero byte: built from the bare literal, the
// string would stop there and hold three bytes.
const std::string kLogIdentity("\x22\xda\x01\x00", 4);
const std::string kStateIdentity("\x11\x33\x0c\x0c", 4);

// A ROUTER socket puts the sender's identity in front of each message it receives, so a one-frame
// write arrives here as two frames: the slot's identity, then the data. That is how the tests tell
// which slot a message came from.
class Router {
public:
    explicit Router(zmq::context_t& context) : socket_(context, zmq::socket_type::router) {
        socket_.set(zmq::sockopt::rcvtimeo, kReceiveGuardMs);
        socket_.set(zmq::sockopt::linger, 0);
        // The wildcard lets the system pick a free port, so several routers can exist at once. The
        // real address is known only after the bind, hence the query that follows it.
        socket_.bind("tcp://127.0.0.1:*");
        endpoint_ = socket_.get(zmq::sockopt::last_endpoint);
    }
    const std::string& endpoint() const { return endpoint_; }

    // One message: its frames, or nothing when none came in time.
    std::vector<std::string> Receive() {
        std::vector<std::string> frames;
        // A timeout makes recv return an empty result, and the frames gathered so far are dropped
        // with it, so a caller gets a whole message or an empty list. The loop runs on while the
        // last frame read says that more belong to its message.
        do {
            zmq::message_t frame;
            if (!socket_.recv(frame)) return {};
            frames.push_back(frame.to_string());
        } while (socket_.get(zmq::sockopt::rcvmore));
        return frames;
    }

private:
    zmq::socket_t socket_;
    std::string endpoint_;
};

// Linux lists one directory per thread of the process there, so the count includes the threads of
// ZeroMQ contexts.
size_t ThreadCount() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The function pointers are valid only while module_ is open. Members are destroyed in reverse
// order, so module_ goes before context_. Ending a ZeroMQ context waits for its sockets to be
// closed; the routers are locals of the tests and are gone by then.
class StandinLogModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Open(QOR_STANDIN_MODULE_PATH));
        start_ = reinterpret_cast<IpcDataStartFn>(module_.Symbol("ipcdata_start"));
        write_ = reinterpret_cast<IpcDataWriteFn>(module_.Symbol("ipcdata_write"));
        close_ = reinterpret_cast<IpcDataCloseFn>(module_.Symbol("ipcdata_close"));
        logClose_ = reinterpret_cast<IpcLogCloseFn>(module_.Symbol("ipclog_close"));
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(write_, nullptr);
        ASSERT_NE(close_, nullptr);
        ASSERT_NE(logClose_, nullptr);
    }

    int32_t Start(const std::string& endpoint, const std::string& identity, int32_t slot) {
        return start_(endpoint.data(), static_cast<int32_t>(endpoint.size()), identity.data(),
                      static_cast<int32_t>(identity.size()), slot);
    }
    int32_t Write(const std::string& data, int32_t slot) {
        return write_(data.data(), static_cast<int32_t>(data.size()), slot);
    }

    zmq::context_t context_{1};
    platform::DynamicLibrary module_;
    IpcDataStartFn start_ = nullptr;
    IpcDataWriteFn write_ = nullptr;
    IpcDataCloseFn close_ = nullptr;
    IpcLogCloseFn logClose_ = nullptr;
};

TEST_F(StandinLogModuleTest, ExportsEveryEntryPoint) {
    for (const char* name : kIpcLogEntryPoints) EXPECT_NE(module_.Symbol(name), nullptr) << name;
}

TEST_F(StandinLogModuleTest, LoggingEntryPointsSucceedAndDoNothing) {
    auto setDbgView = reinterpret_cast<IpcLogSetDbgViewFn>(module_.Symbol("ipclog_set_dbg_view"));
    auto logStart = reinterpret_cast<IpcLogStartFn>(module_.Symbol("ipclog_start"));
    auto startDefault =
        reinterpret_cast<IpcLogStartDefaultFn>(module_.Symbol("ipclog_start_defualt"));
    auto logWrite = reinterpret_cast<IpcLogWriteFn>(module_.Symbol("ipclog_write"));
    EXPECT_EQ(setDbgView(1), 0);
    EXPECT_EQ(logStart("x", 1), 0);
    EXPECT_EQ(startDefault(), 0);
    EXPECT_EQ(logWrite("text", 4), 0);
    EXPECT_EQ(logClose_(), 0);
}

TEST_F(StandinLogModuleTest, SlotCarriesExactBytesUnderItsIdentity) {
    Router router(context_);
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    // The 14 bytes are 4 of prefix, "head", a zero, "body" and 0xff. The zeros inside would cut
    // the message short if it were handled as a C string.
    const std::string message("\x01\x00\x00\x00head\0body\xff", 14);
    ASSERT_EQ(Write(message, 1), 0);
    ASSERT_EQ(Write("", 1), 0);
    EXPECT_EQ(router.Receive(), (std::vector<std::string>{kLogIdentity, message}));
    EXPECT_EQ(router.Receive(), (std::vector<std::string>{kLogIdentity, ""}));
}

TEST_F(StandinLogModuleTest, TwoThreadsOnTwoSlotsKeepEachSlotInOrder) {
    constexpr int kPerSlot = 5000;
    Router router(context_);
    ASSERT_EQ(Start(router.endpoint(), kStateIdentity, 0), 0);
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    // Failures are counted, not asserted, in the threads, since a fatal assertion there would only
    // leave the lambda. Each thread has its own counter, read after the join, so no lock is
    // needed.
    auto writer = [this](int32_t slot, int* failures) {
        for (int i = 0; i < kPerSlot; ++i) {
            if (Write("slot" + std::to_string(slot) + ":" + std::to_string(i), slot) != 0) {
                ++*failures;
            }
        }
    };
    int failures0 = 0;
    int failures1 = 0;
    std::thread thread0(writer, 0, &failures0);
    std::thread thread1(writer, 1, &failures1);
    thread0.join();
    thread1.join();
    EXPECT_EQ(failures0, 0);
    EXPECT_EQ(failures1, 0);

    // The number each slot must deliver next. The two slots may interleave freely, but within one
    // the numbers may not skip or repeat: after "slot0:0" the next message from slot 0 has to be
    // "slot0:1".
    int next[2] = {0, 0};
    for (int received = 0; received < 2 * kPerSlot; ++received) {
        std::vector<std::string> frames = router.Receive();
        ASSERT_EQ(frames.size(), 2u) << "after " << received << " messages";
        int slot = frames[0] == kStateIdentity ? 0 : 1;
        ASSERT_EQ(frames[0], slot == 0 ? kStateIdentity : kLogIdentity);
        ASSERT_EQ(frames[1], "slot" + std::to_string(slot) + ":" + std::to_string(next[slot]));
        ++next[slot];
    }
    EXPECT_EQ(next[0], kPerSlot);
    EXPECT_EQ(next[1], kPerSlot);
}

TEST_F(StandinLogModuleTest, BurstOfAHundredThousandRecordsIsNotDropped) {
    // 20 MB in all: more than the loopback connection's buffers can hide.
    constexpr int kRecords = 100000;
    constexpr size_t kRecordSize = 200;
    // Rebuilds a record from its number, so the burst need not be stored for comparison. Record 42
    // is "record 42" and 191 dots; the longest text has 12 characters, so the resize only pads.
    auto record = [](int i) {
        std::string text = "record " + std::to_string(i);
        text.resize(kRecordSize, '.');
        return text;
    };
    Router router(context_);  // reads nothing until the burst is written
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    // Nobody reads during this loop, and the router keeps ZeroMQ's default receive limit of 1000
    // messages. What the router and the connection do not take has to be held on the module's
    // side, with each write still returning 0.
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(Write(record(i), 1), 0) << "record " << i;
    for (int i = 0; i < kRecords; ++i) {
        std::vector<std::string> frames = router.Receive();
        ASSERT_EQ(frames.size(), 2u) << "record " << i;
        ASSERT_EQ(frames[1], record(i));
    }
}

TEST_F(StandinLogModuleTest, StartOnAStartedSlotRestartsIt) {
    Router first(context_);
    Router second(context_);
    ASSERT_EQ(Start(first.endpoint(), kLogIdentity, 1), 0);
    ASSERT_EQ(Write("one", 1), 0);
    // Received before the restart, so that "one" is not still on its way when the slot changes its
    // endpoint and identity.
    EXPECT_EQ(first.Receive(), (std::vector<std::string>{kLogIdentity, "one"}));
    ASSERT_EQ(Start(second.endpoint(), "other", 1), 0);
    ASSERT_EQ(Write("two", 1), 0);
    EXPECT_EQ(second.Receive(), (std::vector<std::string>{"other", "two"}));
}

TEST_F(StandinLogModuleTest, RefusesBadArgumentsAndUnopenedSlots) {
    Router router(context_);
    const std::string& endpoint = router.endpoint();
    EXPECT_NE(Write("x", 1), 0) << "slot never started";
    EXPECT_NE(Start(endpoint, kLogIdentity, -1), 0);
    EXPECT_NE(Start(endpoint, kLogIdentity, 8), 0);
    EXPECT_NE(Start("tcp://127.0.0.1:", kLogIdentity, 1), 0);
    EXPECT_NE(Start("nonsense", kLogIdentity, 1), 0);
    // The part before the zero byte is a valid endpoint, so a module that ignored the given length
    // would connect and return 0.
    EXPECT_NE(Start(endpoint + std::string(1, '\0') + "x", kLogIdentity, 1), 0);
    // ZeroMQ allows identities of at most 255 bytes; the start with exactly 255 further down
    // succeeds.
    EXPECT_NE(Start(endpoint, std::string(256, 'i'), 1), 0);
    // These calls bypass Start, which cannot pass a null pointer or a length that differs from the
    // string's.
    EXPECT_NE(start_(nullptr, 5, kLogIdentity.data(), 4, 1), 0);
    EXPECT_NE(start_(endpoint.data(), -1, kLogIdentity.data(), 4, 1), 0);
    EXPECT_NE(start_(endpoint.data(), static_cast<int32_t>(endpoint.size()), nullptr, 4, 1), 0);
    EXPECT_NE(Write("x", 1), 0) << "no failed start opens the slot";

    // The slot is open from here on, so the refusals on slot 1 below are due to the arguments and
    // not to a closed slot.
    ASSERT_EQ(Start(endpoint, std::string(255, 'i'), 1), 0);
    EXPECT_NE(Write("x", -1), 0);
    EXPECT_NE(Write("x", 8), 0);
    EXPECT_NE(write_(nullptr, 1, 1), 0);
    EXPECT_NE(write_("x", -1, 1), 0);
    EXPECT_NE(close_(-1), 0);
    EXPECT_NE(close_(8), 0);
    ASSERT_EQ(Write("kept", 1), 0);
    // "kept" is the first message to arrive, so none of the refused writes sent anything or closed
    // the slot.
    EXPECT_EQ(router.Receive(), (std::vector<std::string>{std::string(255, 'i'), "kept"}));
}

TEST_F(StandinLogModuleTest, ClosedSlotsRefuseWritesUntilStartedAgain) {
    Router router(context_);
    EXPECT_EQ(close_(0), 0) << "closing a slot that never started";
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    ASSERT_EQ(close_(1), 0);
    EXPECT_NE(Write("x", 1), 0);

    // Ending the module closes every slot; a later start begins afresh.
    ASSERT_EQ(Start(router.endpoint(), kStateIdentity, 0), 0);
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    EXPECT_EQ(logClose_(), 0);
    EXPECT_NE(Write("x", 0), 0);
    EXPECT_NE(Write("x", 1), 0);
    // Closing succeeds as well on slots that the end of the module has already closed.
    EXPECT_EQ(close_(1), 0);
    EXPECT_EQ(close_(0), 0);
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    ASSERT_EQ(Write("again", 1), 0);
    EXPECT_EQ(router.Receive(), (std::vector<std::string>{kLogIdentity, "again"}));
}

TEST_F(StandinLogModuleTest, LogCloseEndsTheModulesBusThreads) {
    Router router(context_);
    // Counted after the router exists, because ZeroMQ starts a context's threads with its first
    // socket. Those of context_ are thus in both counts, and the difference is the module's own.
    const size_t before = ThreadCount();
    ASSERT_EQ(Start(router.endpoint(), kLogIdentity, 1), 0);
    ASSERT_GT(ThreadCount(), before);
    EXPECT_EQ(logClose_(), 0);
    // There is no waiting here: the threads must be gone by the time logClose_ returns.
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(StandinLogModuleTest, UnloadsWithRecordsNobodyReceives) {
    std::string endpoint;
    {
        // Binding and closing a router yields a well-formed address that nobody listens on any
        // more. The start below still succeeds, since ZeroMQ connects in the background.
        Router gone(context_);
        endpoint = gone.endpoint();
    }
    ASSERT_EQ(Start(endpoint, kLogIdentity, 1), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Write("queued", 1), 0);
    // The linger bounds the wait for the undelivered records.
    EXPECT_TRUE(module_.Close());
    // Checked separately, because a successful close may merely drop one reference to a library.
    EXPECT_FALSE(platform::IsModuleLoaded(QOR_STANDIN_MODULE_PATH)) << "the module stayed loaded";
}

}  // namespace
