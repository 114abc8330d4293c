#pragma once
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
