// The library's call of the host's OnPolicy on Windows, against a C++ host's
// object (a class the Windows compiler builds, its virtual function
// __thiscall on 32-bit Windows) and a C host's (the table the header tells a
// C host to fill). Each must receive its own object and the policy, and leave
// the caller's stack as it found it, called many times in a row.
#include <gtest/gtest.h>

#include <cstdint>

#include "channels/PolicyCallbackCall.h"
#include "tests/win32/CPolicyCallback.h"

namespace {

class RecordingHost : public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* policy) override {
        ++calls;
        self = this;
        seen = policy;
        id = policy->id;
    }
    int calls = 0;
    const RecordingHost* self = nullptr;
    const PolicyInfo* seen = nullptr;
    int32_t id = 0;
};

// Enough calls that a callee which removed other bytes than the caller
// expects would have moved the stack pointer far off.
constexpr int kCalls = 1000;

__attribute__((noinline)) uintptr_t StackPointer() {
    volatile char here = 0;
    return reinterpret_cast<uintptr_t>(&here);
}

// How far the stack pointer moved over the calls: 0 when caller and callee
// agree on who removes the arguments.
__attribute__((noinline)) intptr_t StackDrift(IPolicyCallback* callback, const PolicyInfo* policy) {
    const uintptr_t before = StackPointer();
    for (int i = 0; i < kCalls; ++i) CallOnPolicy(callback, policy);
    return static_cast<intptr_t>(StackPointer() - before);
}

TEST(Win32PolicyCallback, ACppHostReceivesItsObjectAndThePolicy) {
    RecordingHost host;
    PolicyInfo policy{};
    policy.id = 42;
    EXPECT_EQ(StackDrift(&host, &policy), 0);
    EXPECT_EQ(host.self, &host);
    EXPECT_EQ(host.seen, &policy);
    EXPECT_EQ(host.id, 42);
    EXPECT_EQ(host.calls, kCalls);
}

TEST(Win32PolicyCallback, ACHostsTableReceivesItsObjectAndThePolicy) {
    CPolicySeen seen{};
    IPolicyCallback* callback = MakeCPolicyCallback(&seen);
    ASSERT_NE(callback, nullptr);
    PolicyInfo policy{};
    policy.id = 7;
    EXPECT_EQ(StackDrift(callback, &policy), 0);
    EXPECT_EQ(seen.self, callback);
    EXPECT_EQ(seen.policy, &policy);
    EXPECT_EQ(seen.id, 7);
    EXPECT_EQ(seen.calls, kCalls);
    FreeCPolicyCallback(callback);
}

// The header's choice follows the target: only 32-bit Windows has a
// callee-cleans member convention.
TEST(Win32PolicyCallback, TheConventionIsThiscallOnlyOn32BitWindows) {
#if defined(__i386__)
    EXPECT_EQ(QORCLIENT_ONPOLICY_THISCALL, 1);
#else
    EXPECT_EQ(QORCLIENT_ONPOLICY_THISCALL, 0);
#endif
}

}  // namespace
