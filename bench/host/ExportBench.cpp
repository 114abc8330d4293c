// SendData as a host calls it: through the exported function of the built
// library (loaded with dlopen), registered with the stand-in service, in
// front of a log module whose write does nothing. Beside it, the same
// module's write called directly: the difference is the library's own work
// per call. Then four threads: sends serialised by the host's own lock, as
// the host guide asks, beside the same writes made directly into one slot
// buffer under one lock: the message the library sends (header, then the
// "log" pair with the record cut at its first zero byte), written there by
// hand each time and handed to the module's write. The hand-written write
// runs alone too: the floor of what any sender of these bytes does.
//
// QOR_BENCH_BASELINE_LIBRARY names another build of the library (an older
// one, for before-and-after figures): it is loaded beside this build's, and
// its rows ("Baseline" in the name) are measured in the same run, the same
// way, interleaved with the others when repetitions are interleaved.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "encoding/CSerialize.h"
#include "encoding/IpcHead.h"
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
// slot, one lock, the message written in and handed to the module.
struct Slot {
    std::mutex lock;
    alignas(64) uint8_t bytes[kSlotBytes] = {};
};
Slot slot;

void PutU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof(value)); }

// The library's narrow message by hand: the header with its length, the key
// "log", the record up to its first zero byte. Its length.
uint32_t HandWrittenMessage(uint8_t* out, const IpcHead& head, std::string_view record) {
    PutU16(out + kHeadSize, 3);
    std::memcpy(out + kHeadSize + 2, "log", 3);
    const void* zero = std::memchr(record.data(), '\0', record.size());
    const size_t n =
        zero == nullptr ? record.size() : size_t(static_cast<const char*>(zero) - record.data());
    PutU16(out + kHeadSize + 5, static_cast<uint16_t>(n));
    std::memcpy(out + kHeadSize + 7, record.data(), n);
    const uint32_t length = static_cast<uint32_t>(kHeadSize + 7 + n);
    std::memcpy(out, &head, kHeadSize);
    std::memcpy(out + offsetof(IpcHead, length), &length, sizeof(length));
    return length;
}

// The header the library puts on a narrow record.
IpcHead NarrowHead() { return PlainHead(IpcHead{}, MessageKind::NarrowData); }

// The hand-written message is the library's, byte for byte, or the anchor
// measures something else.
bool AnchorIsTheLibrarysMessage(benchmark::State& state, const std::string& record) {
    std::unique_ptr<uint8_t[]> mine(new uint8_t[kSlotBytes]());
    std::unique_ptr<uint8_t[]> library(new uint8_t[kSlotBytes]());
    const uint32_t length = HandWrittenMessage(mine.get(), NarrowHead(), record);
    const TextPair pair{"log", record};
    const uint32_t expected =
        CSerialize::EncodeInto(library.get(), kSlotBytes, NarrowHead(), &pair, 1);
    const bool same = length == uint32_t(kMessageBytes) && length == expected &&
                      std::memcmp(mine.get(), library.get(), kSlotBytes) == 0;
    if (!same) state.SkipWithError("the hand-written message is not the library's");
    return same;
}

void BM_HandWrittenSlotWrite(benchmark::State& state) {
    auto write = TheModule().write;
    if (write == nullptr) return state.SkipWithError("no null module");
    const std::string record(kRecordBytes, 'd');
    if (!AnchorIsTheLibrarysMessage(state, record)) return;
    const IpcHead head = NarrowHead();
    for (auto _ : state) {
        std::lock_guard<std::mutex> one(slot.lock);
        const uint32_t length = HandWrittenMessage(slot.bytes, head, record);
        benchmark::DoNotOptimize(
            write(reinterpret_cast<const char*>(slot.bytes), static_cast<int32_t>(length), 1));
    }
}
BENCHMARK(BM_HandWrittenSlotWrite);
BENCHMARK(BM_HandWrittenSlotWrite)
    ->Name("BM_SlotWriteUnderOneLockFourThreads")
    ->Threads(4)
    ->UseRealTime();

// The earlier anchor, for comparison: a finished message copied in, which a
// host could not have without building it each time.
void BM_SlotCopyUnderOneLockFourThreads(benchmark::State& state) {
    auto write = TheModule().write;
    if (write == nullptr) return state.SkipWithError("no null module");
    std::string message(kMessageBytes, 'm');
    for (auto _ : state) {
        std::lock_guard<std::mutex> one(slot.lock);
        std::memcpy(slot.bytes, message.data(), kMessageBytes);
        benchmark::DoNotOptimize(
            write(reinterpret_cast<const char*>(slot.bytes), kMessageBytes, 1));
    }
}
BENCHMARK(BM_SlotCopyUnderOneLockFourThreads)->Threads(4)->UseRealTime();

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
