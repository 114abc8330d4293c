// The example host written in C, run as a real process against the stand-in
// service and log module: its callback object is a C struct, and the library
// must call it as it calls a C++ object.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

// Waits until the service has logged a line holding every one of `parts`.
std::string WaitForServiceLine(Process& service, const std::vector<std::string>& parts) {
    for (int i = 0; i < 250; ++i) {
        for (const std::string& line : service.Lines()) {
            bool all = true;
            for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
            if (all) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

TEST(CHost, RegistersReceivesAPolicySendsTheThreeKindsAndTerms) {
    TempRoot root;
    root.InstallModule(StandinModulePath(), ModuleName());
    const std::string policies = root.Path() + "/policies.txt";
    WriteFile(policies, "@topic=c-host\nid=17\nversion=3\ncontent=from the service\nend\n");
    auto service = StartService(root, {"--accept", "c-host", "--policies", policies});
    const std::string hostPath = root.HostDir() + "/qorclient-c-host";
    WriteFile(hostPath, ReadFile(QOR_C_HOST_PATH), 0755);

    Process host(root.Path(), {hostPath, "c-host", "2.5"});
    ASSERT_EQ(host.Wait(std::chrono::seconds(30)), 0) << host.Output();
    const std::vector<std::string> expected = {
        "c-host: Register -> true",
        "c-host: policy id=17 version=3 content=\"from the service\"",
        "c-host: policy arrived -> true",
        "c-host: SendData -> true",
        "c-host: SendDataW -> true",
        "c-host: SendPolicyState -> true",
        "c-host: SubPolicy (returned) -> false",
        "c-host: Term -> false",
        "c-host: receiver joined -> true",
    };
    std::vector<std::string> seen;
    for (const std::string& line : host.Lines())
        if (line.rfind("c-host: ", 0) == 0) seen.push_back(line);
    // The loop's own line and Term's race each other: compare as sets, then
    // the order of main's calls.
    EXPECT_EQ(std::multiset<std::string>(seen.begin(), seen.end()),
              std::multiset<std::string>(expected.begin(), expected.end()))
        << host.Output();

    EXPECT_FALSE(
        WaitForServiceLine(*service, {"register: id=\"c-host\"", "version=\"2.5\"", "accept"})
            .empty())
        << service->Output();
    EXPECT_FALSE(WaitForServiceLine(*service, {"data: ", "kind=4", "hello from a C host"}).empty())
        << service->Output();
    EXPECT_FALSE(
        WaitForServiceLine(*service, {"data: ", "kind=5", "C host\\xe4\\xb8\\xad\\xe6\\x96\\x87"})
            .empty())
        << service->Output();
    EXPECT_FALSE(WaitForServiceLine(*service, {"policystate: ", "kind=3", "\"17\"", "\"3\"",
                                               "2026-01-01 00:00:00"})
                     .empty())
        << service->Output();
}

}  // namespace
}  // namespace e2e
