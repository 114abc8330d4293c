// The system-information stand-ins answer as the real calls do for a process
// of this build's word size, and the log module variant follows from them.
#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/utsname.h>

#include <string>

#include "logmodule/IpcLogAdapter.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr bool kIs32Bit = sizeof(void*) == 4;

std::string KernelMachine() {
    utsname system{};
    if (::uname(&system) != 0) return {};
    return system.machine;
}

// Runs the calling process with another execution domain until destroyed.
class Personality {
public:
    explicit Personality(unsigned long persona) : previous(::personality(0xffffffff)) {
        ok = previous != -1 && ::personality(persona) != -1;
    }
    ~Personality() {
        if (previous != -1) ::personality(static_cast<unsigned long>(previous));
    }
    Personality(const Personality&) = delete;
    Personality& operator=(const Personality&) = delete;
    bool ok = false;

private:
    int previous;
};

TEST(SystemInfo, OnA64BitKernelTheSystemIsX64AndA32BitProcessRunsUnderWow64) {
    if (KernelMachine() != "x86_64") GTEST_SKIP() << "not an x86-64 kernel: " << KernelMachine();
    EXPECT_EQ(platform::NativeProcessorArchitecture(), platform::kArchitectureAmd64);
    EXPECT_EQ(platform::IsWow64Process(), kIs32Bit);
    EXPECT_EQ(IpcLogAdapter::ModuleFileName(), kIs32Bit ? "ipclog.dll" : "ipclogx64.dll");
}

// The 32-bit execution domain makes the kernel report a 32-bit machine, as a
// 32-bit system would: no compatibility layer, and the 32-bit module.
TEST(SystemInfo, UnderThe32BitPersonalityTheSystemIs32Bit) {
    if (KernelMachine() != "x86_64") GTEST_SKIP() << "not an x86-64 kernel: " << KernelMachine();
    {
        Personality linux32(PER_LINUX32);
        ASSERT_TRUE(linux32.ok);
        ASSERT_EQ(KernelMachine(), "i686");
        EXPECT_EQ(platform::NativeProcessorArchitecture(), platform::kArchitectureIntel);
        EXPECT_EQ(platform::IsWow64Process(), false);
        EXPECT_EQ(IpcLogAdapter::ModuleFileName(), "ipclog.dll");
    }
    EXPECT_EQ(KernelMachine(), "x86_64");
}

}  // namespace

// The rule a tool applies to another program: only a native 64-bit process
// on a 64-bit system takes the 64-bit module.
TEST(SystemInfo, ModuleFileNameForEachSystemAndProcess) {
    EXPECT_EQ(IpcLogAdapter::ModuleFileNameFor(true, false), "ipclogx64.dll");
    EXPECT_EQ(IpcLogAdapter::ModuleFileNameFor(true, true), "ipclog.dll");
    EXPECT_EQ(IpcLogAdapter::ModuleFileNameFor(false, false), "ipclog.dll");
}
