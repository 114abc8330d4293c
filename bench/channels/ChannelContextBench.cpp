#include <benchmark/benchmark.h>

#include <memory>

#include "bench/encoding/BenchSupport.h"
#include "channels/CChannelContext.h"

namespace {

const bool kPoolReady = SetUpProcessPool();

void InstallSettings(const BenchSecrets& secrets) {
    platform::SealSettings settings;
    std::memcpy(settings.key.data(), secrets.key, 32);
    std::memcpy(settings.nonce.data(), secrets.nonce, 8);
    CChannelContext::Instance().InstallSealSettings(settings);
}

BENCHMARK(BM_RawEncrypt)->Arg(83)->Arg(kSealedPlainLimit);

void BM_SealMessage(benchmark::State& state) {
    if (!kPoolReady) return state.SkipWithError("no pool");
    const BenchSecrets secrets;
    InstallSettings(secrets);
    WorkAreas areas;
    const std::string token = CChannelContext::MakeNameToken("register");
    const auto length = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> frame;
        uint64_t produced = 0;
        if (CChannelContext::Instance().SealMessage(token, areas.in.get(), length, &frame,
                                                    &produced) != 0)
            return state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(frame.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_SealMessage)->Arg(83)->Arg(kSealedPlainLimit);

BENCHMARK(BM_RawDecrypt)->Arg(83)->Arg(kSealedPlainLimit);

void BM_OpenMessage(benchmark::State& state) {
    if (!kPoolReady) return state.SkipWithError("no pool");
    const BenchSecrets secrets;
    InstallSettings(secrets);
    WorkAreas areas;
    const std::string token = CChannelContext::MakeNameToken("register");
    const auto length = static_cast<uint64_t>(state.range(0));
    std::unique_ptr<uint8_t[]> frame;
    uint64_t frameLength = 0;
    CChannelContext::Instance().SealMessage(token, areas.in.get(), length, &frame, &frameLength);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> plain;
        uint64_t opened = 0;
        if (CChannelContext::Instance().OpenMessage(token, frame.get(), frameLength, &plain,
                                                    &opened) != 0)
            return state.SkipWithError("open failed");
        benchmark::DoNotOptimize(plain.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_OpenMessage)->Arg(83)->Arg(kSealedPlainLimit);

}  // namespace
