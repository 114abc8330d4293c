// Loading the library and its first successful Register, in a fresh process
// each time (the stand-in service and log module, four certificates in the
// stores the module check reads), beside what the bus alone needs for the
// same: loading libzmq, a context, a REQ socket, connect and one round trip
// of the same sealed request to the same stand-in service, which does the same
// work for it (opens, decodes, accepts, seals its reply). The probe process
// times itself; counters split load and first call, and give the resident
// size the probe has after the call.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "standins/service/WireFormat.h"
#include "tests/e2e/Harness.h"

extern char** environ;

namespace {

struct ProbeResult {
    double loadSeconds = 0;
    double callSeconds = 0;
    int result = 0;
    double residentMiB = 0;
};

// QOR_PROBE_WRAPPER, when set, runs the probe under a tool, for instance
// "valgrind --tool=callgrind --callgrind-out-file=/tmp/first.%p" to see where
// the first call's time goes (the figures are then the tool's, not ours).
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    if (text == nullptr) return words;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

std::vector<std::string> Wrapper() { return Words(std::getenv("QOR_PROBE_WRAPPER")); }

ProbeResult RunProbe(const std::string& probe, const std::vector<std::string>& args) {
    std::vector<std::string> all = Wrapper();
    all.push_back(probe);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) throw std::runtime_error("spawn " + probe);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof(chunk))) > 0;) text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    long long load = 0, call = 0;
    int result = 0;
    long resident = 0;
    const size_t line = text.rfind("probe ");
    if (line == std::string::npos || std::sscanf(text.c_str() + line, "probe %lld %lld %d %ld",
                                                 &load, &call, &result, &resident) != 4)
        throw std::runtime_error("probe said: " + text);
    return {load / 1e9, call / 1e9, result, resident / 1024.0};
}

void WriteCertificate(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + name +
        " -keyout /dev/null -out '" + folder + "/" + name + ".pem' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
}

// The root with `certificates` certificates spread over the four stores the
// module check reads, the module and the probe beside it, and the stand-in
// service.
struct Setup {
    explicit Setup(int certificates) {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        const char* stores[] = {"CA", "ROOT", "SPC", "MY"};
        for (int i = 0; i < certificates; ++i)
            WriteCertificate(root.Path() + "/etc/qorclient/certstores/" + stores[i % 4],
                             "bench-" + std::to_string(i));
        root.InstallModule(e2e::StandinModulePath(), e2e::ModuleName());
        probe = root.HostDir() + "/first-call-probe";
        e2e::WriteFile(probe, e2e::ReadFile(QOR_FIRST_CALL_PROBE_PATH), 0755);
        service = e2e::StartService(root);
    }
    e2e::TempRoot root;
    std::string probe;
    std::unique_ptr<e2e::Process> service;
};

Setup& TheSetup(int certificates) {
    static std::map<int, std::unique_ptr<Setup>> setups;
    std::unique_ptr<Setup>& setup = setups[certificates];
    if (!setup) setup = std::make_unique<Setup>(certificates);
    // Each root sets the variable when made; the probe must see this one.
    setenv("QORCLIENT_SYSTEM_ROOT", setup->root.Path().c_str(), 1);
    return *setup;
}

void Record(benchmark::State& state, double load, double call, double resident) {
    state.counters["load_ms"] = load * 1e3 / double(state.iterations());
    state.counters["first_call_ms"] = call * 1e3 / double(state.iterations());
    state.counters["rss_MiB"] = resident / double(state.iterations());
}

// Argument: certificates in the stores (4 is the goal's case; 0 shows what
// decoding them costs).
void BM_LoadAndFirstRegister(benchmark::State& state) {
    Setup& setup = TheSetup(static_cast<int>(state.range(0)));
    double load = 0, call = 0, resident = 0;
    for (auto _ : state) {
        const ProbeResult r = RunProbe(setup.probe, {"library", e2e::LibraryPath()});
        if (r.result != 1) return state.SkipWithError("not accepted");
        state.SetIterationTime(r.loadSeconds + r.callSeconds);
        load += r.loadSeconds;
        call += r.callSeconds;
        resident += r.residentMiB;
    }
    Record(state, load, call, resident);
}
BENCHMARK(BM_LoadAndFirstRegister)->Arg(4)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// Loading only the libraries the library is linked against: the floor of its
// own load.
void BM_DependenciesLoad(benchmark::State& state) {
    Setup& setup = TheSetup(4);
    double load = 0, resident = 0;
    for (auto _ : state) {
        std::vector<std::string> args = Words(QOR_DEPENDENCIES);
        args.insert(args.begin(), "deps");
        const ProbeResult r = RunProbe(setup.probe, args);
        if (r.result != 1) return state.SkipWithError("a dependency did not load");
        state.SetIterationTime(r.loadSeconds);
        load += r.loadSeconds;
        resident += r.residentMiB;
    }
    Record(state, load, 0, resident);
}
BENCHMARK(BM_DependenciesLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

// The registration request of "bench-host", "1.0", sealed as the library
// seals it, in the stand-in's own encoding.
std::string SealedRequestHex(const Setup& setup) {
    const std::string body = standin::EncodeBody({{"ID", "bench-host"}, {"Version", "1.0"}});
    return standin::Hex(standin::Seal(
        standin::NameToken("bench-host"),
        standin::EncodeMessage(standin::kRegisterRequestKind, 0, body), setup.root.Seal()));
}

void BM_RawLoadAndRoundTrip(benchmark::State& state) {
    Setup& setup = TheSetup(4);
    const std::string endpoint =
        "tcp://127.0.0.1:" + std::to_string(setup.root.ports.at("Register"));
    const std::string request = SealedRequestHex(setup);
    double load = 0, call = 0, resident = 0;
    for (auto _ : state) {
        const ProbeResult r = RunProbe(setup.probe, {"raw", QOR_LIBZMQ_PATH, endpoint, request});
        if (r.result != 1) return state.SkipWithError("no reply");
        state.SetIterationTime(r.loadSeconds + r.callSeconds);
        load += r.loadSeconds;
        call += r.callSeconds;
        resident += r.residentMiB;
    }
    Record(state, load, call, resident);
}
BENCHMARK(BM_RawLoadAndRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
