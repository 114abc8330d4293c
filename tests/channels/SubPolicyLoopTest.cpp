// The receive loop in process, against the stand-in service: the time-out
// notice, Term from another thread, and a second SubPolicy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "channels/CChannelContext.h"
#include "channels/CRegister.h"
#include "channels/CSubPolicy.h"
#include "encoding/CBufferPool.h"
#include "host/CClientFacade.h"
#include "qorclient.h"
#include "tests/e2e/Harness.h"

namespace {

// Filled on the thread that runs SubPolicy and awaited on the test's thread, hence the mutex
// around the list and the flag.
class Collector : public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* p) override {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(p->id);
        // One notification with content clears the flag for good. Even an empty one must carry a
        // non-null content pointer, so a callback can use it with size 0.
        allEmpty = allEmpty && p->id == 0 && p->version == 0 && p->content.size == 0 &&
                   p->module.size == 0 && !p->isupload && p->content.data != nullptr;
        changed.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also counts notifications that came before the wait began, so an early one
        // is not missed. After ten seconds the result is false instead of a hang.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ids.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ids;
    bool allEmpty = true;
};

class SubPolicyLoop : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        ProcessBufferPool().Init(32768, 64);
        CChannelContext::Instance().InstallSealSettings(root.Seal());
        // A port learnt in an earlier test would win over this root's registry, so it is cleared
        // before the service starts and the client registers.
        CChannelContext::Instance().SetPolicyPort("");
        service = e2e::StartService(root);
        facade = CClientFacade::GetInstance();
        ASSERT_TRUE(facade->GetRegisterClient()->Register("loop-host", "1"));
    }
    void TearDown() override {
        facade->ReleaseAll();
        // The time-out is static and would otherwise carry over into the next test.
        CSubPolicy::SetReceiveTimeoutForTesting(CSubPolicy::kDefaultReceiveTimeoutMs);
        unsetenv("QORCLIENT_SYSTEM_ROOT");
    }
    e2e::TempRoot root;
    std::unique_ptr<e2e::Process> service;
    CClientFacade* facade = nullptr;
};

TEST_F(SubPolicyLoop, SilenceGivesEmptyNotificationsAndTermStopsTheLoop) {
    CSubPolicy::SetReceiveTimeoutForTesting(200);
    Collector collector;
    facade->SetPolicyCallback(&collector);
    std::atomic<bool> returned{false};
    std::thread loop([&] {
        facade->GetSubPolicy()->SubPolicy();
        returned = true;
    });
    // Two notifications, not one, show that the loop keeps receiving after its first 200 ms
    // time-out.
    ASSERT_TRUE(collector.WaitFor(2));
    EXPECT_TRUE(collector.allEmpty);
    // A second subscriber call while the loop runs is refused and does not block.
    EXPECT_FALSE(facade->GetSubPolicy()->SubPolicy());
    // Must come before the join: the loop does not end by itself on silence, so joining first
    // would block.
    facade->ReleaseAll();  // what Term does, from this thread
    loop.join();
    EXPECT_TRUE(returned);
}

TEST_F(SubPolicyLoop, CallbackReplacedByALaterCallRedirectsDeliveries) {
    CSubPolicy::SetReceiveTimeoutForTesting(150);
    Collector first, second;
    facade->SetPolicyCallback(&first);
    std::thread loop([&] { facade->GetSubPolicy()->SubPolicy(); });
    ASSERT_TRUE(first.WaitFor(1));
    // Swapped while the loop is running; the next time-out has to reach the new object without a
    // new SubPolicy call.
    facade->SetPolicyCallback(&second);
    ASSERT_TRUE(second.WaitFor(1));
    facade->ReleaseAll();
    loop.join();
}

TEST_F(SubPolicyLoop, TermDuringThePauseAfterAPolicyReturnsPromptly) {
    Collector collector;
    facade->SetPolicyCallback(&collector);
    std::thread loop([&] { facade->GetSubPolicy()->SubPolicy(); });
    // Publishing waits for the subscription to be logged, since a message published without a
    // subscriber is lost. The receive time-out stays at its default here, so the first
    // notification is expected to be the policy and not an empty notice.
    service->WaitForLine("subscribe: token=");
    service->WriteStdin("publish\nid=5\nend\n");
    ASSERT_TRUE(collector.WaitFor(1));
    EXPECT_EQ(collector.ids[0], 5);
    facade->ReleaseAll();  // the loop is inside its one-second pause now
    loop.join();
}

}  // namespace
