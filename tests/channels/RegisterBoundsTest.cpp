// The registration client's waits, in process and with short bounds: every
// request socket, first or recreated, connected or not, gives up in time; and
// the "Received : " line never raises SIGPIPE.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <zmq.hpp>

#include "channels/CChannelContext.h"
#include "channels/CRegister.h"
#include "channels/ClientShared.h"
#include "encoding/CBufferPool.h"
#include "platform/StreamLine.h"
#include "tests/e2e/Harness.h"

namespace {

constexpr int kShortBoundMs = 50;
constexpr int kRuns = 100;

// A registration peer that takes every request and answers only while told
// to, with bytes that do not open: the client's receive returns, the reply is
// refused.
class QuietPeer {
public:
    QuietPeer() : socket_(context_, zmq::socket_type::router) {
        socket_.set(zmq::sockopt::linger, 0);
        for (int attempt = 0; port_ == 0; ++attempt) {
            const int port = e2e::FreePort();
            try {
                socket_.bind("tcp://127.0.0.1:" + std::to_string(port));
                port_ = port;
            } catch (const zmq::error_t&) {
                if (attempt == 20) throw;
            }
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~QuietPeer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return port_; }
    void Answer(bool answer) { answer_ = answer; }
    int Answered() const { return answered_.load(); }

private:
    void Serve() {
        while (!stop_) {
            zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(10)) <= 0) continue;
            std::vector<zmq::message_t> request;
            for (bool more = true; more;) {
                zmq::message_t part;
                if (!socket_.recv(part)) break;
                more = part.more();
                request.push_back(std::move(part));
            }
            if (!answer_ || request.size() < 2) continue;
            socket_.send(request[0], zmq::send_flags::sndmore);
            socket_.send(zmq::message_t(), zmq::send_flags::sndmore);
            socket_.send(zmq::str_buffer("no sealed frame"), zmq::send_flags::none);
            ++answered_;
        }
    }

    zmq::context_t context_{1};
    zmq::socket_t socket_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answer_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

class RegisterBounds : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        ProcessBufferPool().Init(32768, 64);
        CChannelContext::Instance().InstallSealSettings(root.Seal());
    }
    void TearDown() override { unsetenv("QORCLIENT_SYSTEM_ROOT"); }

    // A fresh client, as the facade makes one, with short bounds.
    std::unique_ptr<CRegister> NewClient() {
        auto client = std::make_unique<CRegister>(shared);
        client->SetWaitBoundForTesting(kShortBoundMs);
        client->InitService();
        return client;
    }
    e2e::TempRoot root;
    ClientShared shared;
};

// A connect that failed, then two Register calls: both false, neither waits.
TEST_F(RegisterBounds, FailedConnectThenTwoRegistersHundredTimes) {
    const char* texts[] = {"abc", "29410 ", "0;127.0.0.2:29550", "94987"};
    for (int run = 0; run < kRuns; ++run) {
        root.WriteRegistry({{"Register", texts[run % 4]}});
        auto client = NewClient();
        EXPECT_FALSE(client->Register("h", "1")) << run;
        EXPECT_FALSE(client->Register("h", "1")) << run;
    }
}

// Connected, and the requests go unanswered: each Register is false after
// the bound and the socket is recreated; the recreated socket is bounded too
// (a socket without bounds would wait here for ever), and a request on it
// still goes out and gets its answer.
TEST_F(RegisterBounds, UnansweredRequestsAndRecreatedSocketsHundredTimes) {
    constexpr int kAnsweredBoundMs = 10000;  // only ever reached if the answer is lost
    QuietPeer peer;
    root.WriteRegistry({{"Register", std::to_string(peer.Port())}});
    for (int run = 0; run < kRuns; ++run) {
        auto client = NewClient();
        const std::string id = "run-" + std::to_string(run);
        peer.Answer(false);
        EXPECT_FALSE(client->Register(id, "1")) << run;  // the first socket
        EXPECT_FALSE(client->Register(id, "1")) << run;  // a recreated one
        client->SetWaitBoundForTesting(kAnsweredBoundMs);
        peer.Answer(true);
        EXPECT_FALSE(client->Register(id, "1")) << run;  // answered with bytes that do not open
        // The answer was handled: a handled reply sets the host token.
        EXPECT_EQ(CChannelContext::Instance().GetHostToken(), CChannelContext::MakeNameToken(id))
            << run;
    }
    EXPECT_GE(peer.Answered(), kRuns);
}

// ---- the line on standard output ----

class ClosedPipe {
public:
    ClosedPipe() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        ::close(fds[0]);
        stream_ = ::fdopen(fds[1], "w");
    }
    ~ClosedPipe() { std::fclose(stream_); }
    std::FILE* Stream() { return stream_; }

private:
    std::FILE* stream_;
};

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

sigset_t PipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// Each case runs on a thread of its own, so its mask and pending signals are
// its own. SIGPIPE keeps its default action: a write that raised it would end
// this test program.
TEST(StreamLine, AClosedPipeNeverRaisesSigpipeAndThePendingStateIsKept) {
    struct Case {
        const char* name;
        bool blocked;
        bool pendingBefore;
    } cases[] = {
        {"unblocked", false, false},
        {"blocked", true, false},
        {"blocked and pending", true, true},
    };
    ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
    for (const Case& c : cases) {
        std::thread([&c] {
            const sigset_t pipeOnly = PipeOnly();
            pthread_sigmask(c.blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, nullptr);
            if (c.pendingBefore) pthread_kill(pthread_self(), SIGPIPE);
            ClosedPipe pipe;
            for (int i = 0; i < 100; ++i)
                EXPECT_FALSE(platform::WriteStreamText(pipe.Stream(), "Received : \n")) << c.name;
            EXPECT_EQ(SigpipePending(), c.pendingBefore) << c.name;
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            EXPECT_EQ(sigismember(&mask, SIGPIPE) == 1, c.blocked) << c.name;
            if (c.pendingBefore) {  // leave nothing pending behind
                int taken = 0;
                sigwait(&pipeOnly, &taken);
            }
        }).join();
    }
}

TEST(StreamLine, AnOpenStreamGetsTheTextWhole) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::WriteStreamText(file, "Received : \n"));
    std::rewind(file);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "Received : \n");
    std::fclose(file);
}

}  // namespace
