// Inspecting a signed, time-stamped 1 MiB module and computing its trust
// verdict in process, beside `osslsigncode verify` of the same file (a
// process per run, wall time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TextConvert.h"
#include "tests/trust/TrustFixture.h"
#include "trust/CGetProcSignInfo.h"

extern char** environ;

namespace {

const std::string& BigModule() {
    static const std::string path = trust_fixture::ModuleFile("big.dll");
    return path;
}

// The whole in-process work of one module check: the trusted-store list, the
// records and the verdict.
void InspectOnce() {
    CertDetailList trusted;
    LoadStoreCerts(&trusted);
    SignInfoList records;
    static const std::u16string path = platform::Utf8ToUtf16(BigModule());
    if (!CGetProcSignInfo::GetProcessCertiInfo(path, trusted, &records) ||
        records.front().trustVerdict != kTrustOk) {
        throw std::runtime_error("big.dll does not verify");
    }
    benchmark::DoNotOptimize(records.data());
}

void OsslsigncodeOnce() {
    const std::string root = trust_fixture::PkiFile("root.pem");
    std::vector<std::string> args = {"osslsigncode", "verify", "-CAfile", root,
                                     "-TSA-CAfile",  root,     "-in",     BigModule()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "osslsigncode", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("osslsigncode verify failed");
    }
}

// The stores stay for the whole program: root in ROOT, intermediate in CA.
trust_fixture::StoreRoot& Stores() {
    static trust_fixture::StoreRoot stores;
    return stores;
}

void BM_InspectAndVerdict(benchmark::State& state) {
    Stores();
    for (auto _ : state) InspectOnce();
}
BENCHMARK(BM_InspectAndVerdict)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OsslsigncodeVerify(benchmark::State& state) {
    Stores();
    for (auto _ : state) OsslsigncodeOnce();
}
BENCHMARK(BM_OsslsigncodeVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, alternating, in one loop: the counter "osslsigncode_over_inproc" is the
// ratio of their wall times.
void BM_Ratio(benchmark::State& state) {
    Stores();
    using Clock = std::chrono::steady_clock;
    Clock::duration inProcess{};
    Clock::duration tool{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        InspectOnce();
        const Clock::time_point middle = Clock::now();
        OsslsigncodeOnce();
        tool += Clock::now() - middle;
        inProcess += middle - start;
    }
    state.counters["osslsigncode_over_inproc"] = std::chrono::duration<double>(tool).count() /
                                                 std::chrono::duration<double>(inProcess).count();
}
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
