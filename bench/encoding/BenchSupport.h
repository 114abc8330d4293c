#pragma once
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "encoding/AlignedBuffer.h"
#include "encoding/CBufferPool.h"
#include "encoding/CSerialize.h"
#include "encoding/IpcData.h"

// As the library's entry layer does at load.
inline bool SetUpProcessPool() {
    static const bool ready = sodium_init() >= 0 && ProcessBufferPool().Init(32768, 64);
    return ready;
}

// A plain message of exactly `size` bytes (at least 67): the header and one
// "log" value filling the rest.
inline std::map<std::string, std::string> FillingMap(size_t size) {
    return {{"log", std::string(size - kHeadSize - 7, 'x')}};
}

struct BenchSecrets {
    uint8_t key[32];
    uint8_t nonce[8];
    BenchSecrets() {
        randombytes_buf(key, sizeof(key));
        randombytes_buf(nonce, sizeof(nonce));
    }
};

// Input and output areas at cache-line alignment, as the library keeps them.
struct WorkAreas {
    AlignedBytes in = MakeAlignedBytes(kFrameLimit);
    AlignedBytes out = MakeAlignedBytes(kFrameLimit);
    AlignedBytes spare = MakeAlignedBytes(kFrameLimit);
    WorkAreas() {
        randombytes_buf(in.get(), kFrameLimit);
        std::memset(out.get(), 0, kFrameLimit);
        std::memset(spare.get(), 0, kFrameLimit);
    }
};

// The frame prefix the benchmarks seal under.
constexpr uint8_t kBenchPrefix[8] = {0x11, 0x22, 0x33, 0x44, 1, 1, 0x55, 0x66};

// The raw cipher on the same bytes, in the same program, for the ratios: each
// program registers these beside what it measures.
inline void BM_RawEncrypt(benchmark::State& state) {
    const BenchSecrets secrets;
    WorkAreas areas;
    const auto length = static_cast<unsigned long long>(state.range(0));
    for (auto _ : state) {
        unsigned long long sealed = 0;
        crypto_aead_chacha20poly1305_encrypt(areas.out.get(), &sealed, areas.in.get(), length,
                                             kBenchPrefix, 8, nullptr, secrets.nonce, secrets.key);
        benchmark::DoNotOptimize(areas.out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
inline void BM_RawDecrypt(benchmark::State& state) {
    const BenchSecrets secrets;
    WorkAreas areas;
    const auto length = static_cast<unsigned long long>(state.range(0));
    unsigned long long sealed = 0;
    crypto_aead_chacha20poly1305_encrypt(areas.out.get(), &sealed, areas.in.get(), length,
                                         kBenchPrefix, 8, nullptr, secrets.nonce, secrets.key);
    for (auto _ : state) {
        unsigned long long opened = 0;
        if (crypto_aead_chacha20poly1305_decrypt(areas.spare.get(), &opened, nullptr,
                                                 areas.out.get(), sealed, kBenchPrefix, 8,
                                                 secrets.nonce, secrets.key) != 0)
            return state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(areas.spare.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
