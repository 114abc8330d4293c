/*
 * Times sealing and opening through the process-wide channel context beside bare libsodium
 * ChaCha20-Poly1305 calls, at the same two plaintext lengths. The context takes its key and nonce
 * from installed settings, so its two benchmarks install fresh random secrets before the first
 * seal, and those stay in force until the next install. Buffers, secrets and tokens are made ahead
 * of the timed loops. The rates count plaintext bytes throughout, so raw and library figures can
 * be compared directly.
 */
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>

#include "bench/encoding/BenchSupport.h"
#include "channels/CChannelContext.h"

namespace {

// Runs during static initialisation, before a benchmark draws random secrets. The context
// benchmarks test the result and skip themselves when it is false.
const bool kPoolReady = SetUpProcessPool();

// Associated data for the raw calls: the tag covers it, but it is not encrypted, and decryption
// must be given the same eight bytes.
const uint8_t kPrefix[8] = {0x11, 0x22, 0x33, 0x44, 1, 1, 0x55, 0x66};

void InstallSettings(const BenchSecrets& secrets) {
    platform::SealSettings settings;
    std::memcpy(settings.key.data(), secrets.key, 32);
    std::memcpy(settings.nonce.data(), secrets.nonce, 8);
    CChannelContext::Instance().InstallSealSettings(settings);
}

// The raw cipher on the same bytes, in the same program, for the ratio.
void BM_RawEncrypt(benchmark::State& state) {
    const BenchSecrets secrets;
    WorkAreas areas;
    const auto length = static_cast<unsigned long long>(state.range(0));
    for (auto _ : state) {
        unsigned long long sealed = 0;
        // The output is the ciphertext plus a 16-byte tag, so 83 bytes in give 99 out.
        crypto_aead_chacha20poly1305_encrypt(areas.out.get(), &sealed, areas.in.get(), length,
                                             kPrefix, 8, nullptr, secrets.nonce, secrets.key);
        benchmark::DoNotOptimize(areas.out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_RawEncrypt)->Arg(83)->Arg(kSealedPlainLimit);

// Each pass receives a newly allocated frame and frees it at the end of the loop body, so
// allocation and release count towards the time, which the raw cipher loop does not have.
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

void BM_RawDecrypt(benchmark::State& state) {
    const BenchSecrets secrets;
    WorkAreas areas;
    const auto length = static_cast<unsigned long long>(state.range(0));
    unsigned long long sealed = 0;
    // Sealed once into one area and opened into another, so the ciphertext stays intact for the
    // next pass.
    crypto_aead_chacha20poly1305_encrypt(areas.out.get(), &sealed, areas.in.get(), length, kPrefix,
                                         8, nullptr, secrets.nonce, secrets.key);
    for (auto _ : state) {
        unsigned long long opened = 0;
        if (crypto_aead_chacha20poly1305_decrypt(areas.spare.get(), &opened, nullptr,
                                                 areas.out.get(), sealed, kPrefix, 8, secrets.nonce,
                                                 secrets.key) != 0)
            return state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(areas.spare.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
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
    // The settings must not change between this seal and the loop, since every pass opens this one
    // frame.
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
