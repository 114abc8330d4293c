// SendData as a host calls it: through the exported function of the built
// library (loaded with dlopen), registered with the stand-in service, in
// front of a log module whose write does nothing. Beside it, the same
// module's write called directly: the difference is the library's own work
// per call. Then four threads: sends serialised by the host's own lock, as
// the host guide asks, beside the same writes made directly into one slot
// buffer under one lock.
//
// QOR_BENCH_BASELINE_LIBRARY names another build of the library (an older
// one, for before-and-after figures): it is loaded beside this build's, and
// its rows ("Baseline" in the name) are measured in the same run, the same
// way, interleaved with the others when repetitions are interleaved.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "logmodule/IpcLogModuleAbi.h"
#include "qorclient.h"
#include "tests/e2e/Harness.h"

namespace {

constexpr size_t kRecordBytes = 200;
constexpr int32_t kMessageBytes = 267;  // the record as the library's message
constexpr uint32_t kSlotBytes = 32768;

// Standard output goes to /dev/null while Register writes its line.
template <typename Call>
bool Quietly(Call call) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    const bool result = call();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return result;
}

struct Service {
    Service() {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        process = e2e::StartService(root);
    }
    e2e::TempRoot root;
    std::unique_ptr<e2e::Process> process;
};

Service& TheService() {
    static Service service;
    return service;
}

struct Library {
    explicit Library(const char* path) {
        TheService();
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        Register = reinterpret_cast<decltype(&::Register)>(dlsym(handle, "Register"));
        SendData = reinterpret_cast<decltype(&::SendData)>(dlsym(handle, "SendData"));
        Term = reinterpret_cast<decltype(&::Term)>(dlsym(handle, "Term"));
        registered = Quietly([this] { return Register("bench-host", 10, "1.0", 3); });
        sending = registered && SendData("warm", 4);
    }
    ~Library() {
        if (Term != nullptr) Term();
    }
    void* handle = nullptr;
    decltype(&::Register) Register = nullptr;
    decltype(&::SendData) SendData = nullptr;
    decltype(&::Term) Term = nullptr;
    bool registered = false;
    bool sending = false;
};

Library& TheLibrary() {
    static Library library(QOR_LIBRARY_PATH);
    return library;
}

Library& TheBaseline() {
    static Library library(std::getenv("QOR_BENCH_BASELINE_LIBRARY"));
    return library;
}

struct NullModule {
    NullModule() {
        handle = dlopen(QOR_NULL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            write = reinterpret_cast<IpcDataWriteFn>(dlsym(handle, "ipcdata_write"));
    }
    void* handle = nullptr;
    IpcDataWriteFn write = nullptr;
};

NullModule& TheModule() {
    static NullModule module;
    return module;
}

bool Ready(benchmark::State& state, Library& library) {
    if (!library.sending) state.SkipWithError("the library does not send (no module?)");
    return library.sending;
}

void SendDataExport(benchmark::State& state, Library& library) {
    if (!Ready(state, library)) return;
    const std::string record(kRecordBytes, 'd');
    auto send = library.SendData;
    for (auto _ : state) benchmark::DoNotOptimize(send(record.data(), kRecordBytes));
}

void BM_SendDataExport(benchmark::State& state) { SendDataExport(state, TheLibrary()); }
BENCHMARK(BM_SendDataExport);

void BM_NullModuleWrite(benchmark::State& state) {
    auto write = TheModule().write;
    if (write == nullptr) return state.SkipWithError("no null module");
    std::string message(kMessageBytes, 'm');
    for (auto _ : state) benchmark::DoNotOptimize(write(message.data(), kMessageBytes, 1));
}
BENCHMARK(BM_NullModuleWrite);

// The host's own lock around each send: one send at a time, as the guide asks.
std::mutex hostLock;

void SendDataExportSerialised(benchmark::State& state, Library& library) {
    if (!Ready(state, library)) return;
    const std::string record(kRecordBytes, 'd');
    auto send = library.SendData;
    for (auto _ : state) {
        std::lock_guard<std::mutex> one(hostLock);
        benchmark::DoNotOptimize(send(record.data(), kRecordBytes));
    }
}

void BM_SendDataExportFourThreads(benchmark::State& state) {
    SendDataExportSerialised(state, TheLibrary());
}
BENCHMARK(BM_SendDataExportFourThreads)->Threads(4)->UseRealTime();

// What a host writing into the module's slot itself would do: one buffer per
// slot, one lock, the message copied in and written.
struct Slot {
    std::mutex lock;
    alignas(64) char bytes[kSlotBytes] = {};
};
Slot slot;

void BM_SlotWriteUnderOneLockFourThreads(benchmark::State& state) {
    auto write = TheModule().write;
    if (write == nullptr) return state.SkipWithError("no null module");
    std::string message(kMessageBytes, 'm');
    for (auto _ : state) {
        std::lock_guard<std::mutex> one(slot.lock);
        std::memcpy(slot.bytes, message.data(), kMessageBytes);
        benchmark::DoNotOptimize(write(slot.bytes, kMessageBytes, 1));
    }
}
BENCHMARK(BM_SlotWriteUnderOneLockFourThreads)->Threads(4)->UseRealTime();

// The baseline library's rows, when one is named.
const bool baselineRows = [] {
    if (std::getenv("QOR_BENCH_BASELINE_LIBRARY") == nullptr) return false;
    benchmark::RegisterBenchmark("BM_SendDataExportBaseline", [](benchmark::State& state) {
        SendDataExport(state, TheBaseline());
    });
    benchmark::RegisterBenchmark(
        "BM_SendDataExportFourThreadsBaseline",
        [](benchmark::State& state) { SendDataExportSerialised(state, TheBaseline()); })
        ->Threads(4)
        ->UseRealTime();
    return true;
}();

}  // namespace
