// A C host's callback object and a C++ host's are the same thing to the
// library: the same record layout, the table pointer first, OnPolicy the first
// entry, called as a plain function with the object first. Checked in C++
// here against the C side compiled as C (CCallback.c).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channels/PolicyCallbackCall.h"
#include "qorclient.h"
#include "tests/abi/CCallback.h"

#if defined(__i386__)
#include "tests/abi/StackProbe.h"
#endif

namespace {

static_assert(sizeof(IPolicyCallback) == sizeof(void*), "a C++ callback is its table pointer");

// What a C++ host's OnPolicy saw.
struct Seen {
    int calls = 0;
    const void* self = nullptr;
    const PolicyInfo* policy = nullptr;
    int32_t id = 0;
};

class CppCallback : public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* policy) override {
        ++seen.calls;
        seen.self = this;
        seen.policy = policy;
        seen.id = policy->id;
    }
    Seen seen;
};

// A host whose callback is its second base: the library gets the address of
// that base, and the table's first entry must take it from there.
struct OtherBase {
    virtual ~OtherBase() = default;
    int32_t padding = 0x5a5a5a5a;
};
class SecondBaseCallback : public OtherBase, public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* policy) override {
        ++seen.calls;
        seen.self = this;
        seen.policy = policy;
        seen.id = policy->id + padding - 0x5a5a5a5a;
    }
    Seen seen;
};

PolicyInfo SamplePolicy() {
    static const char content[] = "policy\0content";
    PolicyInfo info{};
    info.id = 42;
    info.content = PolicyText{content, sizeof(content) - 1};
    return info;
}

TEST(CCallback, CSeesPolicyInfoAsCppDoes) {
    std::vector<size_t> c(kCLayoutEntries);
    CLayout(c.data());
    const std::vector<size_t> cpp = {
        sizeof(PolicyInfo),
        offsetof(PolicyInfo, id),
        offsetof(PolicyInfo, version),
        offsetof(PolicyInfo, runcycle),
        offsetof(PolicyInfo, runaccount),
        offsetof(PolicyInfo, content),
        offsetof(PolicyInfo, moduleswitch),
        offsetof(PolicyInfo, isupload),
        offsetof(PolicyInfo, uploadcycle),
        offsetof(PolicyInfo, isEncrypted),
        offsetof(PolicyInfo, Encryptedtype),
        offsetof(PolicyInfo, iscompressed),
        offsetof(PolicyInfo, Compressedtype),
        offsetof(PolicyInfo, deadline),
        offsetof(PolicyInfo, note),
        offsetof(PolicyInfo, state),
        offsetof(PolicyInfo, contentversion),
        offsetof(PolicyInfo, reserved),
        offsetof(PolicyInfo, module),
        sizeof(PolicyText),
        offsetof(PolicyText, size),
        sizeof(IPolicyCallback),
    };
    EXPECT_EQ(c, cpp);
}

TEST(CCallback, LibraryCallReachesACObject) {
    CCallbackSeen seen{};
    IPolicyCallback* callback = MakeCCallback(&seen);
    ASSERT_NE(callback, nullptr);
    const PolicyInfo info = SamplePolicy();
    CallOnPolicy(callback, &info);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.self, callback);
    EXPECT_EQ(seen.policy, &info);
    EXPECT_EQ(seen.id, 42);
    EXPECT_EQ(seen.contentSize, 14u);
    FreeCCallback(callback);
}

TEST(CCallback, LibraryCallIsTheVirtualCallOfACppObject) {
    const PolicyInfo info = SamplePolicy();
    CppCallback first;
    CallOnPolicy(&first, &info);
    EXPECT_EQ(first.seen.calls, 1);
    EXPECT_EQ(first.seen.self, &first);
    EXPECT_EQ(first.seen.policy, &info);
    EXPECT_EQ(first.seen.id, 42);

    SecondBaseCallback second;
    IPolicyCallback* asCallback = &second;
    ASSERT_NE(static_cast<void*>(asCallback), static_cast<void*>(&second));
    CallOnPolicy(asCallback, &info);
    EXPECT_EQ(second.seen.calls, 1);
    EXPECT_EQ(second.seen.self, &second);
    EXPECT_EQ(second.seen.id, 42);
}

TEST(CCallback, CCallReachesACppObject) {
    const PolicyInfo info = SamplePolicy();
    CppCallback callback;
    CallFromC(&callback, &info);
    EXPECT_EQ(callback.seen.calls, 1);
    EXPECT_EQ(callback.seen.self, &callback);
    EXPECT_EQ(callback.seen.policy, &info);
}

#if defined(__i386__)

uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

const void* FirstEntry(const IPolicyCallback* callback) {
    const void* const* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(callback), sizeof(table));
    return table[0];
}

// On 32-bit x86 g++ calls a member function as cdecl with the object as the
// first stack argument (not in ecx, as a callee-cleans "thiscall" would): the
// probe pushes the object and the policy, then checks both arrived and that
// the function left them to the caller, as a C function does.
TEST(CCallback, OnPolicyTakesTheObjectAsFirstStackArgumentAndLeavesItToTheCaller) {
    const PolicyInfo info = SamplePolicy();
    CppCallback cpp;
    const uint32_t cppArguments[] = {Word(&cpp), Word(&info)};
    ProbeResult probe = ProbeCall(FirstEntry(&cpp), cppArguments, 2);
    EXPECT_EQ(probe.calleePopped, 0u);
    EXPECT_EQ(cpp.seen.self, &cpp);
    EXPECT_EQ(cpp.seen.policy, &info);

    CCallbackSeen seen{};
    IPolicyCallback* c = MakeCCallback(&seen);
    ASSERT_NE(c, nullptr);
    const uint32_t cArguments[] = {Word(c), Word(&info)};
    probe = ProbeCall(FirstEntry(c), cArguments, 2);
    EXPECT_EQ(probe.calleePopped, 0u);
    EXPECT_EQ(seen.self, c);
    EXPECT_EQ(seen.policy, &info);
    FreeCCallback(c);
}

#endif

}  // namespace
