// The module check and the inspector on real-sized signed modules, each
// beside the anchor it is judged against, measured alternately in one loop so
// that the ratios hold whatever the machine does meanwhile:
//  - the in-process check of a module against reading the file and hashing
//    it with SHA-256 (64 MiB), and against `osslsigncode verify` of the same
//    file as a process (1 MiB): a call against a process, so the ratio
//    flatters the check by a process's start-up; the row beside it is
//    process against process (qorclient-sigcheck against osslsigncode);
//  - qorclient-sigcheck as a process against the floor of what it computes
//    (the file mapped, its SHA-256 and, beside it, its MD5), and against the
//    slower of `openssl dgst -md5` and `openssl dgst -sha256` as processes
//    (64 and 256 MiB);
//  - the first check of a process with a 145-certificate CA bundle in ROOT
//    (the stand-in module, and a signed 1 MiB module);
//  - the inspector's start-up (--help) against /bin/true;
//  - the peak memory of one check of the 64 MiB module, in a child process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/MappedFile.h"
#include "tests/trust/TrustFixture.h"
#include "trust/ModuleCheck.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";

// A signed module of `mib` MiB, made once per size.
std::string LargeModule(int64_t mib) {
    const std::string folder = std::string(QORCLIENT_BENCH_DIR) + "/large-" + std::to_string(mib);
    const std::string command = std::string("sh '") + QORCLIENT_LARGE_MODULE_SCRIPT + "' '" +
                                folder + "' '" + trust_fixture::FixtureRoot() + "' " +
                                std::to_string(mib * 1024 * 1024);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("no large module");
    return folder + "/large.dll";
}

std::string Module(int64_t size) {
    return size == 1 ? trust_fixture::ModuleFile("big.dll") : LargeModule(size);
}

void Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
}

void Osslsigncode(const std::string& file) {
    const std::string root = trust_fixture::PkiFile("root.pem");
    Run({"osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile", root, "-in", file});
}

void Sigcheck(const std::string& file) { Run({QOR_SIGCHECK_PATH, file}); }

std::vector<char> ReadWhole(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("read " + file);
    }
    return bytes;
}

void Digest(const void* bytes, std::size_t size, const EVP_MD* type) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes, size, digest, &length, type, nullptr) != 1) {
        throw std::runtime_error("digest");
    }
    benchmark::DoNotOptimize(digest);
}

// The check's anchor: the whole file read into memory and hashed once.
void ReadAndSha256(const std::string& file) {
    const std::vector<char> bytes = ReadWhole(file);
    Digest(bytes.data(), bytes.size(), EVP_sha256());
}

// The inspector's floor: the file mapped as the inspector maps it, its
// SHA-256 (the image digest) and, on a second thread as the inspector does,
// its MD5 (the report's digest).
void MapAndDigests(const std::string& file) {
    const platform::MappedFile mapped = platform::MappedFile::Map(file);
    if (!mapped.IsOpen()) throw std::runtime_error("map " + file);
    std::thread md5([&mapped] { Digest(mapped.Data(), mapped.Size(), EVP_md5()); });
    Digest(mapped.Data(), mapped.Size(), EVP_sha256());
    md5.join();
}

// The slower of the two digests as `openssl dgst` processes.
void SlowerOpensslDgst(const std::string& file, Clock::duration* time) {
    Clock::duration slowest{};
    for (const char* digest : {"-md5", "-sha256"}) {
        const Clock::time_point start = Clock::now();
        Run({"openssl", "dgst", digest, file});
        slowest = std::max(slowest, Clock::now() - start);
    }
    *time += slowest;
}

void Check(const std::string& file) {
    if (!CheckModuleCertificate(file, QORCLIENT_EXPECTED_SIGNER)) {
        throw std::runtime_error(file + " fails the check");
    }
}

// Stores of the standard fixture (the test root in ROOT, the intermediate in
// CA), with or without the CA bundle beside the root.
class Stores {
public:
    explicit Stores(bool bundle) {
        if (!bundle) return;
        std::filesystem::copy_file(kDebianBundle,
                                   root_.StoreFolder("ROOT") + "ca-certificates.crt");
    }

private:
    trust_fixture::StoreRoot root_;
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// `work` and `anchor` alternately; the counters give each one's mean time and
// the ratio of the two.
void Paired(benchmark::State& state, const std::function<void()>& work,
            const std::function<void()>& anchor) {
    Clock::duration workTime{};
    Clock::duration anchorTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        work();
        const Clock::time_point middle = Clock::now();
        anchor();
        anchorTime += Clock::now() - middle;
        workTime += middle - start;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["work_ms"] = Seconds(workTime) * 1000 / runs;
    state.counters["anchor_ms"] = Seconds(anchorTime) * 1000 / runs;
    state.counters["ratio"] = Seconds(workTime) / Seconds(anchorTime);
}

void BM_CheckVsReadSha256(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    Paired(
        state, [&] { Check(file); }, [&] { ReadAndSha256(file); });
}
BENCHMARK(BM_CheckVsReadSha256)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// A call against a process: the anchor pays a process start-up the check does not.
void BM_CheckCallVsOsslsigncodeProcess(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    Paired(
        state, [&] { Check(file); }, [&] { Osslsigncode(file); });
}
BENCHMARK(BM_CheckCallVsOsslsigncodeProcess)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Process against process: the row to judge the inspector by.
void BM_SigcheckProcessVsOsslsigncodeProcess(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    Paired(
        state, [&] { Sigcheck(file); }, [&] { Osslsigncode(file); });
}
BENCHMARK(BM_SigcheckProcessVsOsslsigncodeProcess)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SigcheckVsMapAndDigests(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    Paired(
        state, [&] { Sigcheck(file); }, [&] { MapAndDigests(file); });
}
BENCHMARK(BM_SigcheckVsMapAndDigests)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Against the slower of `openssl dgst -md5` and `-sha256`, each a process.
void BM_SigcheckVsOpensslDgst(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    Clock::duration workTime{};
    Clock::duration anchorTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Sigcheck(file);
        workTime += Clock::now() - start;
        SlowerOpensslDgst(file, &anchorTime);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["work_ms"] = Seconds(workTime) * 1000 / runs;
    state.counters["anchor_ms"] = Seconds(anchorTime) * 1000 / runs;
    state.counters["ratio"] = Seconds(workTime) / Seconds(anchorTime);
}
BENCHMARK(BM_SigcheckVsOpensslDgst)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The check with the CA bundle in ROOT against the same check with the
// standard stores; the stores are read afresh each time, as at a first export.
void BM_CheckWithBundle(benchmark::State& state) {
    const bool standIn = state.range(0) == 0;
    const std::string file = standIn ? QOR_STANDIN_MODULE : trust_fixture::ModuleFile("big.dll");
    const auto check = [&] {
        // The stand-in module is unsigned: its check fails and reports.
        if (CheckModuleCertificate(file, QORCLIENT_EXPECTED_SIGNER) == standIn) {
            throw std::runtime_error("unexpected verdict");
        }
    };
    Clock::duration bundleTime{};
    Clock::duration smallTime{};
    for (auto _ : state) {
        {
            Stores stores(true);
            const Clock::time_point start = Clock::now();
            check();
            bundleTime += Clock::now() - start;
        }
        Stores stores(false);
        const Clock::time_point start = Clock::now();
        check();
        smallTime += Clock::now() - start;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["bundle_ms"] = Seconds(bundleTime) * 1000 / runs;
    state.counters["two_certs_ms"] = Seconds(smallTime) * 1000 / runs;
}
BENCHMARK(BM_CheckWithBundle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Output of a process, for the helper that reports its own times.
std::string Output(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& arg : args) command += "'" + arg + "' ";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen");
    char line[128] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) throw std::runtime_error(args[0] + " failed");
    return line;
}

// A host folder: the first-export helper with a module beside it (the
// stand-in, or the signed 1 MiB module under the stand-in's name).
std::string HostFolder(bool signedModule) {
    const std::string folder =
        std::string(QORCLIENT_BENCH_DIR) + (signedModule ? "/host-signed" : "/host-standin");
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const auto options = fs::copy_options::overwrite_existing;
    fs::copy_file(QOR_FIRST_EXPORT_PATH, folder + "/first-export", options);
    const std::string module =
        signedModule ? trust_fixture::ModuleFile("big.dll") : std::string(QOR_HOST_MODULE);
    fs::copy_file(module, folder + "/" + QOR_HOST_MODULE_NAME, options);
    return folder + "/first-export";
}

// The first export of a fresh process (the library loaded, then Term): the
// stores are read then, with the bundle in ROOT or the standard two
// certificates. The counters are the export's own time as the process
// measured it.
void BM_FirstExport(benchmark::State& state) {
    const std::string host = HostFolder(state.range(0) == 1);
    double bundle = 0;
    double standard = 0;
    for (auto _ : state) {
        long long loadUs = 0;
        long long exportUs = 0;
        {
            Stores stores(true);
            std::sscanf(Output({host, QOR_LIBRARY_PATH}).c_str(), "%lld %lld", &loadUs, &exportUs);
            bundle += static_cast<double>(exportUs);
        }
        Stores stores(false);
        std::sscanf(Output({host, QOR_LIBRARY_PATH}).c_str(), "%lld %lld", &loadUs, &exportUs);
        standard += static_cast<double>(exportUs);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["bundle_ms"] = bundle / runs / 1000;
    state.counters["two_certs_ms"] = standard / runs / 1000;
}
BENCHMARK(BM_FirstExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A ROOT of `count` certificates: the test root last, after copies of the
// distribution's bundle (repeated as needed: what is measured is the number
// of certificates read, not whether they differ).
void FillRoot(trust_fixture::StoreRoot* root, int count) {
    std::ifstream in(kDebianBundle);
    std::vector<std::string> certs;
    std::string cert;
    for (std::string line; std::getline(in, line);) {
        cert += line + "\n";
        if (line != "-----END CERTIFICATE-----") continue;
        certs.push_back(cert);
        cert.clear();
    }
    if (certs.empty()) throw std::runtime_error("no bundle");
    std::ofstream out(root->StoreFolder("ROOT") + "a-bundle.crt");
    for (int i = 0; i + 1 < count; ++i) out << certs[static_cast<std::size_t>(i) % certs.size()];
}

// The first export of a fresh process (load, then Term) with 1, 145 or 1000
// certificates in ROOT: the stand-in (unsigned) module, whose check needs no
// store, or the signed 1 MiB module. export_ms is the export's own time as the
// process measured it; the goal is the same time at every store size.
void BM_FirstExportByStoreSize(benchmark::State& state) {
    const std::string host = HostFolder(state.range(0) == 1);
    trust_fixture::StoreRoot stores;
    FillRoot(&stores, static_cast<int>(state.range(1)));
    double total = 0;
    for (auto _ : state) {
        long long loadUs = 0;
        long long exportUs = 0;
        std::sscanf(Output({host, QOR_LIBRARY_PATH}).c_str(), "%lld %lld", &loadUs, &exportUs);
        total += static_cast<double>(exportUs);
    }
    state.counters["export_ms"] = total / static_cast<double>(state.iterations()) / 1000;
}
BENCHMARK(BM_FirstExportByStoreSize)
    ->ArgsProduct({{0, 1}, {1, 145, 1000}})
    ->ArgNames({"signed", "certs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SigcheckHelpVsTrue(benchmark::State& state) {
    Paired(
        state,
        [] {
            Run({QOR_SIGCHECK_PATH, "--help"});
        },
        [] { Run({"/bin/true"}); });
}
BENCHMARK(BM_SigcheckHelpVsTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

// One check in a child process: its peak resident size above what it had
// before, against the file's size.
void BM_CheckPeakMemory(benchmark::State& state) {
    Stores stores(false);
    const std::string file = Module(state.range(0));
    const double fileSize = static_cast<double>(std::filesystem::file_size(file));
    double extra = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
        const pid_t child = fork();
        if (child == 0) {
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            Check(file);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const long grown = after.ru_maxrss - before.ru_maxrss;  // KiB
            (void)!write(pipeEnds[1], &grown, sizeof(grown));
            _exit(0);
        }
        close(pipeEnds[1]);
        long grown = 0;
        (void)!read(pipeEnds[0], &grown, sizeof(grown));
        close(pipeEnds[0]);
        waitpid(child, nullptr, 0);
        extra = static_cast<double>(grown) * 1024;
    }
    state.counters["extra_MiB"] = extra / (1024 * 1024);
    state.counters["extra_over_file"] = extra / fileSize;
}
BENCHMARK(BM_CheckPeakMemory)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
