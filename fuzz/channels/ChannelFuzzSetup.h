#pragma once
// What every channel fuzz target sets up once: libsodium, the process's
// buffer pool, and sealing settings in the channel context (the machine's if
// they load, else fresh random ones, never a literal).
#include <sodium.h>

#include <string>

#include "channels/CChannelContext.h"
#include "encoding/CBufferPool.h"
#include "platform/SealSettings.h"

inline void PrepareChannelsForFuzzing() {
    if (sodium_init() < 0) __builtin_trap();
    ProcessBufferPool().Init(32768, 64);
    platform::SealSettings settings;
    std::string why;
    if (!platform::LoadSealSettings(&settings, &why)) {
        randombytes_buf(settings.key.data(), settings.key.size());
        randombytes_buf(settings.nonce.data(), settings.nonce.size());
    }
    CChannelContext::Instance().InstallSealSettings(settings);
    sodium_memzero(settings.key.data(), settings.key.size());
}
